#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace platform::tasks {

// The clock and the timers of whatever waits for time to pass (retry pauses, request time-outs).
// The system's runs on the steady clock; tests put a virtual one in its place, so that waits of
// seconds are checked without sleeping.
class Scheduler {
public:
    using Duration = std::chrono::nanoseconds;

    virtual ~Scheduler() = default;

    // The time since an arbitrary origin, never going back.
    virtual Duration now() const = 0;
    // Runs the job once `delay` has passed, on a thread of the scheduler's; a job should only hand
    // work on to an executor.
    virtual void schedule(Duration delay, std::function<void()> job) = 0;
};

// Seconds as a scheduler duration.
Scheduler::Duration seconds(double value);

// The scheduler in use: the system's unless another was bound. A request takes it when it is made.
std::shared_ptr<Scheduler> scheduler();
// Binds another scheduler; none goes back to the system's.
void setScheduler(std::shared_ptr<Scheduler> scheduler);

}  // namespace platform::tasks
