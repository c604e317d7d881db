#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/tasks/Executor.hpp"

namespace platform::tasks {

// Runs posted jobs one after the other, in order, on a thread of its own. Where no event loop
// runs, as in tests, one stands in for the main queue.
class SerialQueue final : public Executor {
public:
    SerialQueue();
    // Runs the jobs already posted, then ends its thread.
    ~SerialQueue() override;
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void post(std::function<void()> job) override;

    // True when called from a job of this queue.
    bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    void run();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace platform::tasks
