/*
 * Adjusts the frontmost entry of the window list once, at launch; with no window it does nothing.
 */
#include "app/AppDelegate.hpp"

#include "platform/ui/Window.hpp"

namespace app {

void AppDelegate::applicationDidFinishLaunching() {
    using platform::ui::Application;
    const auto& windows = Application::shared().windows();
    if (windows.empty()) return;
    platform::ui::Window& window = *windows.front();

    window.center();
    (void)window.setFrameAutosaveName("MainWindow");
    // Clears the resizable bit alone, leaving the other style bits as they were.
    window.setStyleMask(window.styleMask() & ~static_cast<unsigned long>(platform::ui::resizable));
    if (const auto content = window.contentView()) {
        if (const auto superview = content->superview()) superview->layoutSubtreeIfNeeded();
    }
    // Measured last, after the layout pass above.
    if (const auto content = window.contentView()) window.setContentSize(content->fittingSize());
}

}  // namespace app
