#include "platform/tasks/WorkerLoop.hpp"

#include <utility>

namespace platform::tasks {

void runJob(const std::function<void()>& job) noexcept {
    try {
        job();
    } catch (...) {
        // A job reports its own failures; one that escapes has nobody left to hear it.
    }
}

bool WorkerLoop::post(std::function<void()> job) {
    // Notified under the lock: once the job has run, its waiter may release the executor and
    // with it this loop.
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    ready_.notify_one();
    return jobs_.size() <= idle_;
}

void WorkerLoop::run() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            ++idle_;
            ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            --idle_;
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        runJob(job);
        // The job goes here, outside the lock: what it holds may be the last reference to the
        // executor, whose destruction takes the lock.
    }
}

void WorkerLoop::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
}

void finish(WorkerLoop& loop, std::span<std::thread> threads) {
    loop.stop();
    for (std::thread& thread : threads) {
        if (thread.get_id() == std::this_thread::get_id()) {
            thread.detach();
        } else {
            thread.join();
        }
    }
}

}  // namespace platform::tasks
