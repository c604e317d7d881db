#pragma once

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

namespace test_support {

// Far longer than any wait of a sound build takes, on the slowest machine.
inline constexpr std::chrono::seconds kTestDeadline{60};

// Fails the test and ends the test program: the wait it stands for would never end. Since nothing
// unwinds, what the fixtures of this process made that still stands (folders, mounts) is taken
// away first.
[[noreturn]] void deadlinePassed(std::chrono::seconds deadline);

// Runs `call` on a thread of its own and answers what it returns (or throws). A call that has not
// returned by the deadline fails the test and ends the test program, so that a broken build
// fails instead of hanging.
template <class Call>
auto withinDeadline(Call call, std::chrono::seconds deadline = kTestDeadline) -> decltype(call()) {
    std::packaged_task<decltype(call())()> task(std::move(call));
    auto result = task.get_future();
    std::thread runner(std::move(task));
    if (result.wait_for(deadline) != std::future_status::ready) deadlinePassed(deadline);
    runner.join();
    return result.get();
}

// The same deadline for a wait that must stay on the thread that waits (an event loop, jobs that
// run on the test's thread): the scope has to end by then.
class ScopedDeadline {
public:
    explicit ScopedDeadline(std::chrono::seconds deadline = kTestDeadline)
        : watcher_([this, deadline] {
              std::unique_lock lock(mutex_);
              if (!ended_.wait_for(lock, deadline, [this] { return done_; })) {
                  deadlinePassed(deadline);
              }
          }) {}
    ~ScopedDeadline() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        ended_.notify_one();
        watcher_.join();
    }
    ScopedDeadline(const ScopedDeadline&) = delete;
    ScopedDeadline& operator=(const ScopedDeadline&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread watcher_;  // last, so that it starts once the rest is there
};

}  // namespace test_support
