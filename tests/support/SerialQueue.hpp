#pragma once

#include <functional>
#include <memory>
#include <thread>

#include "platform/tasks/Executor.hpp"
#include "platform/tasks/WorkerLoop.hpp"

namespace test_support {

// Runs posted jobs one after the other, in order, on a thread of its own. Where no event loop
// runs, it stands in for the main queue.
class SerialQueue final : public platform::tasks::Executor {
public:
    SerialQueue();
    // Runs the jobs already posted, then ends its thread. It may be released from any thread,
    // one of its own jobs included.
    ~SerialQueue() override;
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void post(std::function<void()> job) override;

    // True when called from a job of this queue.
    bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    const std::shared_ptr<platform::tasks::WorkerLoop> loop_;
    std::thread thread_;
};

}  // namespace test_support
