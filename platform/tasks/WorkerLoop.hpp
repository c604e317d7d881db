#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <thread>

namespace platform::tasks {

// Runs a job; whatever it throws ends that job only, never the thread that runs it.
void runJob(const std::function<void()>& job) noexcept;

// The jobs of an executor and the loop that its threads run, taking them in the order posted.
// The executor shares it with its threads, so that an executor released from one of its own jobs
// leaves the loop whole until that thread is done with it.
class WorkerLoop {
public:
    // Queues a job; false when no thread waits to take it.
    bool post(std::function<void()> job);
    // Runs jobs as they come until stopped with none left.
    void run();
    // Lets run() return once every job posted, before or after, has run.
    void stop();

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    size_t idle_ = 0;
    bool stopping_ = false;
};

// Stops the loop and waits for its threads to run the jobs left. A thread that is the caller's own
// (the executor is released from one of its jobs) cannot be waited for; it finishes on its own.
void finish(WorkerLoop& loop, std::span<std::thread> threads);

}  // namespace platform::tasks
