/*
 * Passes each request on to the platform layer and keeps nothing itself but the main queue.
 */
#include "app/Desktop.hpp"

#include "platform/tasks/BackgroundExecutor.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/Workspace.hpp"

namespace app {

// Binds the queue once, so a main queue set later does not reach this object; background() asks
// afresh on each call.
SystemDesktop::SystemDesktop() : mainQueue_(platform::tasks::mainQueue()) {}

long SystemDesktop::runModal(const platform::ui::Alert& alert) const {
    return platform::ui::runModal(alert);
}

void SystemDesktop::terminate() const {
    platform::ui::Application::shared().terminate();
}

void SystemDesktop::openURL(const std::string& address) const {
    // Whether a browser took it is not examined.
    (void)platform::ui::openURL(address);
}

platform::tasks::Executor& SystemDesktop::background() const {
    return platform::tasks::background();
}

}  // namespace app
