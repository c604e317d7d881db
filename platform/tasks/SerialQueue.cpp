/*
 * Runs posted jobs on one thread, which holds its own reference to the loop and so can outlive the
 * queue.
 */
#include "platform/tasks/SerialQueue.hpp"

#include <utility>

namespace platform::tasks {

SerialQueue::SerialQueue()
    : loop_(std::make_shared<WorkerLoop>()), thread_([loop = loop_] { loop->run(); }) {}

SerialQueue::~SerialQueue() {
    finish(*loop_, {&thread_, 1});
}

void SerialQueue::post(std::function<void()> job) {
    loop_->post(std::move(job));
}

}  // namespace platform::tasks
