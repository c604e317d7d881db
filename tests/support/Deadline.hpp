#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>
#include <utility>

namespace test_support {

// Far longer than any wait of a sound build takes, on the slowest machine.
inline constexpr std::chrono::seconds kTestDeadline{60};

// Runs `call` on a thread of its own and answers what it returns (or throws). A call that has not
// returned by the deadline fails the test and ends the test program, so that a broken build
// fails instead of hanging.
template <class Call>
auto withinDeadline(Call call, std::chrono::seconds deadline = kTestDeadline) -> decltype(call()) {
    std::packaged_task<decltype(call())()> task(std::move(call));
    auto result = task.get_future();
    std::thread runner(std::move(task));
    if (result.wait_for(deadline) != std::future_status::ready) {
        ADD_FAILURE() << "a wait passed its deadline of " << deadline.count() << " seconds";
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(EXIT_FAILURE);
    }
    runner.join();
    return result.get();
}

}  // namespace test_support
