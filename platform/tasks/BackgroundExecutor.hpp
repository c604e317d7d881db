#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/tasks/Executor.hpp"
#include "platform/tasks/WorkerLoop.hpp"

namespace platform::tasks {

// Runs jobs off the main thread. A job may block for long (it waits for a request or a child
// process), so a job never waits for a free thread: when every thread is busy, another is added.
// Threads that have finished a job wait for the next one.
class BackgroundExecutor final : public Executor {
public:
    BackgroundExecutor();
    // Runs the jobs already posted, then joins the threads.
    ~BackgroundExecutor() override;
    BackgroundExecutor(const BackgroundExecutor&) = delete;
    BackgroundExecutor& operator=(const BackgroundExecutor&) = delete;

    void post(std::function<void()> job) override;

private:
    const std::shared_ptr<WorkerLoop> loop_;
    std::mutex mutex_;  // guards the two below
    std::vector<std::thread> threads_;
    bool stopping_ = false;
};

// The process's background executor, made on first use and kept until the process ends.
Executor& background();

}  // namespace platform::tasks
