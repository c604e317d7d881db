#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/tasks/Executor.hpp"

namespace platform::tasks {

// Runs jobs off the main thread. A job may block for long (it waits for a request or a child
// process), so a job never waits for a free thread: when every thread is busy, another is added.
// Threads that have finished a job wait for the next one.
class BackgroundExecutor final : public Executor {
public:
    BackgroundExecutor() = default;
    // Runs the jobs already posted, then joins the threads.
    ~BackgroundExecutor() override;
    BackgroundExecutor(const BackgroundExecutor&) = delete;
    BackgroundExecutor& operator=(const BackgroundExecutor&) = delete;

    void post(std::function<void()> job) override;

private:
    void work();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    size_t idle_ = 0;
    bool stopping_ = false;
};

// The process's background executor, made on first use and kept until the process ends.
Executor& background();

}  // namespace platform::tasks
