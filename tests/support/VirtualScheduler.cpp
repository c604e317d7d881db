/*
 * Keeps a clock that moves only when told: scheduling adds the delay to it and runs the job at
 * once on the calling thread. A scope object binds this clock and a serial queue, and unbinds both
 * at its end.
 */
#include "tests/support/VirtualScheduler.hpp"

#include <utility>

#include "platform/tasks/Executor.hpp"

namespace test_support {

VirtualScheduler::Duration VirtualScheduler::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

void VirtualScheduler::schedule(Duration delay, std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        delays_.push_back(delay);
        now_ += delay;
    }
    // Run outside the lock: a job may itself schedule or read the time, and the mutex is not
    // recursive.
    job();
}

void VirtualScheduler::advance(Duration by) {
    std::lock_guard lock(mutex_);
    now_ += by;
}

std::vector<VirtualScheduler::Duration> VirtualScheduler::delays() const {
    std::lock_guard lock(mutex_);
    return delays_;
}

ScopedTasks::ScopedTasks()
    : queue_(std::make_shared<SerialQueue>()), clock_(std::make_shared<VirtualScheduler>()) {
    platform::tasks::setMainQueue(queue_);
    platform::tasks::setScheduler(clock_);
}

ScopedTasks::~ScopedTasks() {
    platform::tasks::setScheduler(nullptr);
    platform::tasks::setMainQueue(nullptr);
}

}  // namespace test_support
