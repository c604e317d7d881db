#pragma once

#include <functional>

#include "platform/tasks/Executor.hpp"

namespace platform::ui {

// The main queue of the task layer, bound to the Qt event loop: a job posted from any thread runs
// on the thread of the application object, in the order posted. Jobs still pending when the
// application object goes away are dropped.
class MainQueue final : public tasks::Executor {
public:
    void post(std::function<void()> job) override;
};

}  // namespace platform::ui
