#include "platform/ui/Application.hpp"

#include <QCoreApplication>
#include <algorithm>
#include <utility>

namespace platform::ui {

Application& Application::shared() {
    static Application application;
    return application;
}

void Application::setDelegate(std::shared_ptr<ApplicationDelegate> delegate) {
    delegate_ = std::move(delegate);
}

void Application::finishLaunching() {
    if (delegate_) delegate_->applicationDidFinishLaunching();
}

void Application::terminate() {
    // exit rather than quit: quit gives windows a chance to refuse, terminating does not.
    QCoreApplication::exit(0);
}

void Application::add(Window* window) {
    windows_.push_back(window);
}

void Application::remove(Window* window) {
    windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
}

}  // namespace platform::ui
