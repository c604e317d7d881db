#pragma once

#include "platform/ui/URL.hpp"

namespace platform::ui {

// The desktop's services for the application.
class Workspace {
public:
    static Workspace& shared();

    // Opens the address in the user's default browser; false when no handler took it.
    bool openURL(const URL& url) const;
};

}  // namespace platform::ui
