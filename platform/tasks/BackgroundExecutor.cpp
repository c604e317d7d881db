#include "platform/tasks/BackgroundExecutor.hpp"

#include <utility>

namespace platform::tasks {

BackgroundExecutor::BackgroundExecutor() : loop_(std::make_shared<WorkerLoop>()) {}

BackgroundExecutor::~BackgroundExecutor() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        threads.swap(threads_);
    }
    finish(*loop_, threads);
}

void BackgroundExecutor::post(std::function<void()> job) {
    if (loop_->post(std::move(job))) return;
    std::lock_guard lock(mutex_);
    // While it is destroyed, a job posted by a job is run by the threads still there.
    if (!stopping_) threads_.emplace_back([loop = loop_] { loop->run(); });
}

Executor& background() {
    // Never destroyed: a job may still be waiting while the process ends.
    static BackgroundExecutor* const executor = new BackgroundExecutor;
    return *executor;
}

}  // namespace platform::tasks
