#pragma once

#include <memory>

#include "platform/ui/Application.hpp"
#include "platform/ui/WindowGroup.hpp"

namespace platform::ui {

// An application entry's field that makes one delegate of the given class and has the application
// use it.
template <class Delegate>
class ApplicationDelegateAdaptor {
public:
    ApplicationDelegateAdaptor() : delegate_(std::make_shared<Delegate>()) {}
    const std::shared_ptr<Delegate>& delegate() const { return delegate_; }

private:
    std::shared_ptr<Delegate> delegate_;
};

// Runs an application from its scene: the event loop on this thread bound as the main queue, the
// scene's window with the builder's content, the delegate told when launching has finished. Returns
// the event loop's exit status once the application has ended. The command line is not read.
int runApplication(const char* executable, std::shared_ptr<ApplicationDelegate> delegate,
                   const WindowGroup& scene);

// The application main of an entry type: makes the entry value, installs the delegate of its
// `appDelegate` adaptor, and runs its `body()`.
template <class Entry>
int runApp(const char* executable) {
    const Entry entry;
    return runApplication(executable, entry.appDelegate.delegate(), entry.body());
}

}  // namespace platform::ui
