/*
 * Hands jobs to a worker loop on a single thread; the thread shares ownership of the loop, which
 * therefore lasts while it runs.
 */
#include "tests/support/SerialQueue.hpp"

#include <utility>

namespace test_support {

SerialQueue::SerialQueue()
    : loop_(std::make_shared<platform::tasks::WorkerLoop>()),
      thread_([loop = loop_] { loop->run(); }) {}

SerialQueue::~SerialQueue() {
    platform::tasks::finish(*loop_, {&thread_, 1});
}

void SerialQueue::post(std::function<void()> job) {
    loop_->post(std::move(job));
}

}  // namespace test_support
