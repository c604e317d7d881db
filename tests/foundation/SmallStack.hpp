#pragma once

#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>

#include "tests/support/Deadline.hpp"

namespace test_support {

// Runs `call` on a thread with the stack that a secondary thread gets on macOS (512 KiB), where the
// application reads its settings and bundle on a background thread; the join has the deadline.
inline void onSmallStack(std::function<void()> call) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 512 << 10);
    pthread_t thread;
    const int created = pthread_create(
        &thread, &attributes,
        [](void* argument) -> void* {
            (*static_cast<std::function<void()>*>(argument))();
            return nullptr;
        },
        &call);
    pthread_attr_destroy(&attributes);
    ASSERT_EQ(created, 0);
    withinDeadline([&] { pthread_join(thread, nullptr); });
}

}  // namespace test_support
