#pragma once

#include "platform/ui/Application.hpp"

namespace app {

// Fixes the window once launching has finished: centred, its frame kept under "MainWindow", not
// resizable, and exactly as large as its content.
class AppDelegate final : public platform::ui::ApplicationDelegate {
public:
    void applicationDidFinishLaunching() override;
};

}  // namespace app
