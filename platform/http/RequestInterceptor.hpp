#pragma once

#include <functional>
#include <variant>

#include "platform/foundation/Error.hpp"
#include "platform/http/URLRequest.hpp"

namespace platform::http {

class Request;
class Session;

// The answer to a failed attempt.
class RetryResult {
public:
    enum class Kind { retry, retryWithDelay, doNotRetry, doNotRetryWithError };

    static RetryResult retry() { return RetryResult(Kind::retry, 0, nullptr); }
    static RetryResult retryWithDelay(double seconds) {
        return RetryResult(Kind::retryWithDelay, seconds, nullptr);
    }
    static RetryResult doNotRetry() { return RetryResult(Kind::doNotRetry, 0, nullptr); }
    // The request then fails with the client's retry-failure error, which carries this error and
    // the attempt's.
    static RetryResult doNotRetryWithError(ErrorPtr error) {
        return RetryResult(Kind::doNotRetryWithError, 0, std::move(error));
    }

    Kind kind() const { return kind_; }
    double delay() const { return delay_; }  // seconds, for retryWithDelay
    const ErrorPtr& error() const { return error_; }

private:
    RetryResult(Kind kind, double delay, ErrorPtr error)
        : kind_(kind), delay_(delay), error_(std::move(error)) {}

    Kind kind_;
    double delay_;
    ErrorPtr error_;
};

// The request to send, or the error that fails the attempt.
using AdaptResult = std::variant<URLRequest, ErrorPtr>;

// Sees every attempt of one request: adapts its request before sending and decides after each
// failure whether to try again. The client calls both on its own queue, one call at a time for a
// request; each must call its completion exactly once before it returns.
class RequestInterceptor {
public:
    virtual ~RequestInterceptor() = default;

    virtual void adapt(const URLRequest& request, Session& session,
                       std::function<void(AdaptResult)> completion) = 0;
    virtual void retry(const Request& request, Session& session, ErrorPtr error,
                       std::function<void(RetryResult)> completion) = 0;
};

}  // namespace platform::http
