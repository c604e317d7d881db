/*
 * Holds the process's main queue in one shared pointer, swapped and read atomically so that
 * threads may rebind it while others fetch it.
 */
#include "platform/tasks/Executor.hpp"

#include <atomic>
#include <cassert>
#include <utility>

namespace platform::tasks {

namespace {
std::shared_ptr<Executor> boundMainQueue;
}  // namespace

void setMainQueue(std::shared_ptr<Executor> queue) {
    std::atomic_store(&boundMainQueue, std::move(queue));
}

std::shared_ptr<Executor> mainQueue() {
    const auto queue = std::atomic_load(&boundMainQueue);
    assert(queue && "no main queue is bound");
    return queue;
}

}  // namespace platform::tasks
