/*
 * Supplies the clock and the timers of the process, and lets another scheduler be bound in their
 * place. schedule() puts a timer in a heap and wakes the one thread, which sleeps until the
 * earliest is due and runs its job with the mutex released, so that a job may itself schedule
 * more.
 */
#include "platform/tasks/Scheduler.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <queue>
#include <thread>
#include <utility>
#include <vector>

#include "platform/tasks/WorkerLoop.hpp"

namespace platform::tasks {

namespace {

// Timers on the steady clock, run by one thread in the order they fall due.
class SystemScheduler final : public Scheduler {
public:
    SystemScheduler() : thread_([this] { run(); }) {}

    Duration now() const override {
        return std::chrono::duration_cast<Duration>(
            std::chrono::steady_clock::now().time_since_epoch());
    }

    void schedule(Duration delay, std::function<void()> job) override {
        {
            std::lock_guard lock(mutex_);
            timers_.push(Timer{now() + delay, sequence_++, std::move(job)});
        }
        changed_.notify_one();
    }

private:
    struct Timer {
        Duration due;
        unsigned long long sequence;  // keeps timers that fall due together in their order
        std::function<void()> job;
    };
    struct Later {
        bool operator()(const Timer& a, const Timer& b) const {
            // The queue keeps its greatest element on top, so the comparison is reversed: of
            // timers due at 5 and 3, the one at 3 comes out first.
            return a.due != b.due ? a.due > b.due : a.sequence > b.sequence;
        }
    };

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (timers_.empty()) {
                changed_.wait(lock);
                continue;
            }
            const Duration due = timers_.top().due;
            if (now() < due) {
                // A notification ends this wait early, and the loop then reads the top afresh, as
                // the new timer may be due sooner.
                changed_.wait_until(lock, std::chrono::steady_clock::time_point(due));
                continue;
            }
            // top() is const; the cast lets the job be moved out. The ordering reads only due and
            // sequence, so pop() still works.
            std::function<void()> job = std::move(const_cast<Timer&>(timers_.top()).job);
            timers_.pop();
            lock.unlock();
            runJob(job);
            job = nullptr;  // what the job holds goes outside the lock too
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::priority_queue<Timer, std::vector<Timer>, Later> timers_;
    unsigned long long sequence_ = 0;
    // Declared last, so that the thread starts after the members that run() uses are built.
    std::thread thread_;
};

std::shared_ptr<Scheduler> systemScheduler() {
    // Never destroyed, like the thread that runs its timers.
    static const auto* const instance = new std::shared_ptr<Scheduler>(new SystemScheduler);
    return *instance;
}

std::shared_ptr<Scheduler> boundScheduler;

}  // namespace

Scheduler::Duration seconds(double value) {
    // The cast drops any fraction of a nanosecond; 0.5 gives 500,000,000.
    return std::chrono::duration_cast<Scheduler::Duration>(std::chrono::duration<double>(value));
}

std::shared_ptr<Scheduler> scheduler() {
    // Loads a reference of its own, so a rebinding meanwhile cannot destroy the scheduler
    // returned.
    auto bound = std::atomic_load(&boundScheduler);
    return bound ? bound : systemScheduler();
}

void setScheduler(std::shared_ptr<Scheduler> scheduler) {
    std::atomic_store(&boundScheduler, std::move(scheduler));
}

}  // namespace platform::tasks
