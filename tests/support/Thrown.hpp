#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform/foundation/Error.hpp"

namespace test_support {

// The error that `call` threw; a test failure, and none, when it threw nothing.
inline platform::ErrorPtr thrownError(const std::function<void()>& call) {
    try {
        call();
    } catch (const platform::ErrorException& e) {
        return e.error();
    }
    ADD_FAILURE() << "nothing thrown";
    return nullptr;
}

}  // namespace test_support
