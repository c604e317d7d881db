#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Error.hpp"
#include "platform/http/RequestInterceptor.hpp"
#include "platform/http/Transfer.hpp"
#include "platform/http/URLRequest.hpp"
#include "platform/tasks/Scheduler.hpp"

namespace platform::http {

class Session;

// One request of the client with all its attempts. Every attempt builds its request anew from the
// address text, lets the interceptor adapt it and sends it; after a failed attempt the
// interceptor decides whether to try again. All of it runs on the session's queue.
//
// An exception thrown anywhere in that work (by a callback of the caller's: the modifier, the
// interceptor, a download's destination or body check, a decoder; or by the client itself) ends
// the request at once with an error that says so, and that error reaches the completion. It is not
// retried: a fault in a callback is met again by every attempt.
class Request : public std::enable_shared_from_this<Request> {
public:
    virtual ~Request() = default;
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    // The retries made so far: 0 while the first attempt runs, raised as each retry starts.
    std::int64_t retryCount() const { return retryCount_; }

protected:
    Request(Session& session, std::string address, HTTPMethod method,
            std::optional<HTTPHeaders> headers, std::shared_ptr<RequestInterceptor> interceptor,
            RequestModifier modifier);

    // Starts the first attempt on the session's queue.
    void resume();
    // Asks the interceptor about a failure: a retry starts another attempt, otherwise `giveUp`
    // runs with the error that ends the request.
    void retryOrGiveUp(ErrorPtr error, std::function<void(ErrorPtr)> giveUp);

    // Where the next attempt's body goes; an error fails the attempt before it is sent.
    virtual Transfer::BodySink openBody(ErrorPtr& error) = 0;
    // An answer arrived in full: answers the error that fails the attempt, or none.
    virtual ErrorPtr accept(const URLRequest& sent, const HTTPResponse& response) = 0;
    // The attempt failed: drops what its body left.
    virtual void discardBody() = 0;
    // How long an attempt of this kind may wait and take; `request` gives its time-out.
    virtual TransferLimits limits(const URLRequest& request) const = 0;
    // An error that ends the request after the current attempt without asking the interceptor:
    // the answer was refused for what it holds, which another attempt would not change.
    virtual ErrorPtr refusal() const { return nullptr; }
    // The attempts are over: with no error after a successful attempt, or with the final error.
    // Ends the request unless overridden.
    virtual void didFinish(ErrorPtr error) { finish(std::move(error)); }
    // Hands the outcome to the caller's completion; called once.
    virtual void deliver(ErrorPtr error) = 0;

    // Ends the request with its outcome, once: later calls do nothing.
    void finish(ErrorPtr error);

    Session& session_;

private:
    // Runs one step of the request on the session's queue; an exception from it ends the request.
    void step(const std::function<void()>& work);
    void perform();
    void send(URLRequest request);
    void attemptEnded(const URLRequest& sent, ErrorPtr transferError, const HTTPResponse& response);
    void attemptFailed(ErrorPtr error);

    const HTTPMethod method_;
    const std::string address_;
    const std::optional<HTTPHeaders> headers_;
    const std::shared_ptr<RequestInterceptor> interceptor_;
    const RequestModifier modifier_;
    const std::shared_ptr<tasks::Scheduler> scheduler_;
    std::int64_t retryCount_ = 0;
    bool finished_ = false;
};

}  // namespace platform::http
