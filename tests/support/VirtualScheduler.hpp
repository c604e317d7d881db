#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/tasks/Scheduler.hpp"
#include "tests/support/SerialQueue.hpp"

namespace test_support {

// Virtual time: it stands still until a timer is scheduled or the test advances it. A scheduled
// timer does not wait: time jumps to it at once and its job runs, so retry pauses pass instantly
// while their length still shows in now() and in delays().
class VirtualScheduler final : public platform::tasks::Scheduler {
public:
    Duration now() const override;
    void schedule(Duration delay, std::function<void()> job) override;

    // Moves time on, e.g. past a request's time-out while its server stays silent.
    void advance(Duration by);
    // Every delay scheduled so far, in order.
    std::vector<Duration> delays() const;

private:
    mutable std::mutex mutex_;
    Duration now_{0};
    std::vector<Duration> delays_;
};

// For a test's scope: a main queue on a thread of its own, and virtual time in place of the
// system's scheduler. The test thread then plays a background thread that may wait for the main
// queue.
class ScopedTasks {
public:
    ScopedTasks();
    ~ScopedTasks();
    ScopedTasks(const ScopedTasks&) = delete;
    ScopedTasks& operator=(const ScopedTasks&) = delete;

    const std::shared_ptr<SerialQueue>& mainQueue() const { return queue_; }
    VirtualScheduler& clock() { return *clock_; }

private:
    std::shared_ptr<SerialQueue> queue_;
    std::shared_ptr<VirtualScheduler> clock_;
};

}  // namespace test_support
