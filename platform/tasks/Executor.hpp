#pragma once

#include <functional>
#include <memory>

namespace platform::tasks {

// Runs posted jobs on the thread (or threads) it stands for.
class Executor {
public:
    virtual ~Executor() = default;
    virtual void post(std::function<void()> job) = 0;
};

// The main thread's queue. The application binds its event loop to it; tests bind a queue of their
// own. Completions of the HTTP client and the work of the window are posted here.
void setMainQueue(std::shared_ptr<Executor> queue);
// Whoever will post to it holds it, so that a queue unbound meanwhile lives until then.
std::shared_ptr<Executor> mainQueue();

}  // namespace platform::tasks
