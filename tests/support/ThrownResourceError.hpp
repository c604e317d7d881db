#pragma once

#include <optional>

#include "tests/support/Thrown.hpp"
#include "update_client/ResourceError.hpp"

namespace test_support {

// The case that `call` threw; a test failure, and none, when it threw nothing or another error.
inline std::optional<update_client::ResourceError> thrownResourceError(
    const std::function<void()>& call) {
    const platform::ErrorPtr error = thrownError(call);
    if (!error) return std::nullopt;
    if (auto resource = std::dynamic_pointer_cast<const update_client::ResourceError>(error)) {
        return *resource;
    }
    ADD_FAILURE() << "not a ResourceError: " << error->localizedDescription();
    return std::nullopt;
}

}  // namespace test_support
