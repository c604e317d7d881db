#pragma once

#include <memory>
#include <vector>

namespace platform::ui {

class Window;

// Receives the application's messages; each one does nothing unless a delegate overrides it.
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    // Launching has finished: the scenes' windows exist and the event loop is about to run.
    virtual void applicationDidFinishLaunching() {}
};

// The application object: its windows, its delegate and its end. Main thread only.
class Application {
public:
    static Application& shared();

    // Every window that exists, oldest first.
    const std::vector<Window*>& windows() const { return windows_; }

    void setDelegate(std::shared_ptr<ApplicationDelegate> delegate);
    // Sends the did-finish-launching message to the delegate.
    void finishLaunching();

    // Ends the event loop, and with it the application, with exit status 0.
    void terminate();

private:
    friend class Window;
    void add(Window* window);
    void remove(Window* window);

    std::vector<Window*> windows_;
    std::shared_ptr<ApplicationDelegate> delegate_;
};

}  // namespace platform::ui
