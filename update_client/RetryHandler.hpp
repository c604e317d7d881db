#pragma once

#include <cstdint>

#include "platform/http/RequestInterceptor.hpp"

namespace update_client {

// The retry policy of the requests to the update server: every failure, whatever its kind, is
// tried again after `retryDelay` seconds, up to `retryLimit` times; after that the request fails
// with ResourceError::timeoutRequest carrying the last failure. Requests pass unchanged. Each
// request gets a handler of its own; the count of retries is the request's.
class RetryHandler final : public platform::http::RequestInterceptor {
public:
    RetryHandler() = default;

    const std::int64_t retryLimit = 3;
    const double retryDelay = 5.0;

    void adapt(const platform::http::URLRequest& request, platform::http::Session& session,
               std::function<void(platform::http::AdaptResult)> completion) override;
    void retry(const platform::http::Request& request, platform::http::Session& session,
               platform::ErrorPtr error,
               std::function<void(platform::http::RetryResult)> completion) override;
};

}  // namespace update_client
