#pragma once

#include <memory>
#include <string>

#include "platform/tasks/Executor.hpp"
#include "platform/ui/Alert.hpp"

namespace app {

// What the window needs of the desktop: the modal alert, the end of the application, the browser,
// and the two executors that the install sequence moves between.
class Desktop {
public:
    virtual ~Desktop() = default;

    // Answers 1000 for the alert's first button, 1001 for the second and so on, or another value
    // when its modal loop ended without a press.
    virtual long runModal(const platform::ui::Alert& alert) const = 0;
    virtual void terminate() const = 0;
    // An address that is no valid URL opens nothing.
    virtual void openURL(const std::string& address) const = 0;
    virtual platform::tasks::Executor& background() const = 0;
    virtual platform::tasks::Executor& mainQueue() const = 0;
};

// The application's own: Qt's alert and browser, the end of the event loop, the process's
// background executor and the main queue bound when it is made.
class SystemDesktop final : public Desktop {
public:
    SystemDesktop();

    long runModal(const platform::ui::Alert& alert) const override;
    void terminate() const override;
    void openURL(const std::string& address) const override;
    platform::tasks::Executor& background() const override;
    platform::tasks::Executor& mainQueue() const override { return *mainQueue_; }

private:
    std::shared_ptr<platform::tasks::Executor> mainQueue_;
};

}  // namespace app
