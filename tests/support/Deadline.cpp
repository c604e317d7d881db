/*
 * Reports the overrun as a test failure and flushes both streams before the process ends, so that
 * the message is not lost in a buffer.
 */
#include "tests/support/Deadline.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "tests/support/Leftovers.hpp"

namespace test_support {

void deadlinePassed(std::chrono::seconds deadline) {
    ADD_FAILURE() << "a wait passed its deadline of " << deadline.count() << " seconds";
    std::fflush(stdout);
    std::fflush(stderr);
    exitWithoutLeftovers(EXIT_FAILURE);
}

}  // namespace test_support
