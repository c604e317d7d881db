#include "platform/ui/App.hpp"

#include <QApplication>
#include <utility>

#include "platform/tasks/Executor.hpp"
#include "platform/ui/MainQueue.hpp"
#include "platform/ui/Window.hpp"

namespace platform::ui {

int runApplication(const char* executable, std::shared_ptr<ApplicationDelegate> delegate,
                   const WindowGroup& scene) {
    // Qt reads options from its arguments; the application takes none, so it hands only its name.
    int argc = 1;
    char* argv[] = {const_cast<char*>(executable), nullptr};
    QApplication qtApplication(argc, argv);
    // As on the Mac, closing the last window does not end the application: whatever it is doing
    // goes on, and only terminate() ends it.
    qtApplication.setQuitOnLastWindowClosed(false);
    tasks::setMainQueue(std::make_shared<MainQueue>());

    Application& application = Application::shared();
    application.setDelegate(std::move(delegate));

    Window window;
    window.setContentView(scene.makeContent());
    // A new window starts at its content's size.
    window.widget()->adjustSize();
    application.finishLaunching();
    window.makeKeyAndOrderFront();

    const int status = qtApplication.exec();
    application.setDelegate(nullptr);
    return status;
}

}  // namespace platform::ui
