/*
 * Drives a request through its attempts. perform builds and adapts the request, send opens the
 * body and hands a Transfer to the session, and attemptEnded sorts the outcome into success,
 * refusal or a failure that the interceptor may retry, which leads back to perform. An exception
 * caught by step skips the interceptor and goes straight to finish. Queued jobs and transfer
 * callbacks hold shared pointers to the request, so it outlives the caller's own pointer and must
 * be owned by a shared_ptr from the start.
 */
#include "platform/http/Request.hpp"

#include <cassert>
#include <optional>
#include <utility>

#include "platform/http/ClientError.hpp"
#include "platform/http/Session.hpp"

namespace platform::http {

namespace {

// The error that ends a request in which `fault` was thrown.
ErrorPtr faultError(const std::exception_ptr& fault) {
    std::string what = "of an unknown type";
    try {
        // Rethrowing is the way to learn the type. An ErrorException passes its own error on
        // unchanged; one that carries none is reported as of an unknown type.
        std::rethrow_exception(fault);
    } catch (const ErrorException& e) {
        if (e.error()) return e.error();
    } catch (const std::exception& e) {
        what = std::string("“") + excerpt(e.what()) + "”";
    } catch (...) {
    }
    return std::make_shared<BasicError>("platform.http.Request", 1,
                                        "The request ended with an exception " + what + ".");
}

}  // namespace

Request::Request(Session& session, std::string address, HTTPMethod method,
                 std::optional<HTTPHeaders> headers,
                 std::shared_ptr<RequestInterceptor> interceptor, RequestModifier modifier)
    : session_(session),
      method_(std::move(method)),
      address_(std::move(address)),
      headers_(std::move(headers)),
      interceptor_(std::move(interceptor)),
      modifier_(std::move(modifier)),
      scheduler_(tasks::scheduler()) {}

void Request::resume() {
    session_.post([self = shared_from_this()] { self->step([&] { self->perform(); }); });
}

void Request::step(const std::function<void()>& work) {
    try {
        work();
    } catch (...) {
        // The body is dropped before the outcome is delivered. finish is called directly, not
        // didFinish, so an override of didFinish does not run here.
        discardBody();
        finish(faultError(std::current_exception()));
    }
}

void Request::finish(ErrorPtr error) {
    if (finished_) return;
    // Set before deliver runs: if deliver throws inside a step, the second call to finish returns
    // at once instead of delivering twice.
    finished_ = true;
    deliver(std::move(error));
}

void Request::perform() {
    if (!isValidURL(address_)) {
        attemptFailed(ClientError::invalidURL(address_));
        return;
    }
    URLRequest request{address_, method_, headers_.value_or(HTTPHeaders()),
                       URLRequest::defaultTimeoutInterval};
    // The modifier runs first, so the interceptor sees its changes. Both work on a fresh copy at
    // each attempt, so changes from an earlier attempt do not pile up.
    if (modifier_) modifier_(request);
    if (interceptor_) {
        std::optional<AdaptResult> adapted;
        // The completion writes to a local variable by reference, so it must not be kept and
        // called after adapt has returned.
        interceptor_->adapt(request, session_,
                            [&adapted](AdaptResult result) { adapted = std::move(result); });
        assert(adapted && "an interceptor answers before adapt returns");
        if (auto* error = std::get_if<ErrorPtr>(&*adapted)) {
            attemptFailed(std::move(*error));
            return;
        }
        request = std::get<URLRequest>(std::move(*adapted));
    }
    send(std::move(request));
}

void Request::send(URLRequest request) {
    // An adapter may have changed the address.
    if (!isValidURL(request.url)) {
        attemptFailed(ClientError::invalidURL(request.url));
        return;
    }
    ErrorPtr error;
    Transfer::BodySink sink = openBody(error);
    if (error) {
        attemptFailed(ClientError::sessionTaskFailed(error));
        return;
    }
    // The certificates are read for each attempt, so a change reaches the next retry too. The
    // callback keeps a copy of the request as sent, because accept needs it once this function has
    // returned.
    auto transfer = std::make_unique<Transfer>(
        request, session_.defaultHeaders(), session_.trustedCertificates(), std::move(sink),
        scheduler_, limits(request),
        [self = shared_from_this(), request](ErrorPtr transferError, const HTTPResponse& response,
                                             const std::exception_ptr& fault) {
            self->step([&] {
                // What a callback threw inside libcurl was kept for this moment.
                if (fault) std::rethrow_exception(fault);
                self->attemptEnded(request, std::move(transferError), response);
            });
        });
    session_.start(std::move(transfer));
}

void Request::attemptEnded(const URLRequest& sent, ErrorPtr transferError,
                           const HTTPResponse& response) {
    // accept judges the answer only when the transfer itself succeeded.
    ErrorPtr failure = transferError ? ClientError::sessionTaskFailed(std::move(transferError))
                                     : accept(sent, response);
    // Asked after accept and ahead of `failure`: a refused body may have failed the attempt as
    // well, and looking at the failure first would let the interceptor retry it.
    if (ErrorPtr refused = refusal()) {
        discardBody();
        didFinish(std::move(refused));
    } else if (failure) {
        // Must come before attemptFailed, which may run the next attempt at once; discarding
        // afterwards would hit the body that attempt has opened.
        discardBody();
        attemptFailed(std::move(failure));
    } else {
        didFinish(nullptr);
    }
}

void Request::attemptFailed(ErrorPtr error) {
    retryOrGiveUp(std::move(error), [self = shared_from_this()](ErrorPtr final) {
        self->didFinish(std::move(final));
    });
}

void Request::retryOrGiveUp(ErrorPtr error, std::function<void(ErrorPtr)> giveUp) {
    if (!interceptor_) {
        giveUp(std::move(error));
        return;
    }
    std::optional<RetryResult> answer;
    // The count rises only after this answer, so the interceptor reads retryCount() as 0 at the
    // first failure and 1 after one retry. It gets a copy of `error`, which is still needed below.
    interceptor_->retry(*this, session_, error,
                        [&answer](RetryResult result) { answer = std::move(result); });
    assert(answer && "an interceptor answers before retry returns");
    switch (answer->kind()) {
        case RetryResult::Kind::retry:
            ++retryCount_;
            perform();
            return;
        case RetryResult::Kind::retryWithDelay:
            // The delay does not block the session's thread. The scheduled job only posts back, so
            // the count and the attempt are touched on that thread, and the new step catches what
            // the attempt throws.
            scheduler_->schedule(tasks::seconds(answer->delay()), [self = shared_from_this()] {
                self->session_.post([self] {
                    ++self->retryCount_;
                    self->step([&] { self->perform(); });
                });
            });
            return;
        case RetryResult::Kind::doNotRetry:
            giveUp(std::move(error));
            return;
        case RetryResult::Kind::doNotRetryWithError:
            // Both errors are kept: the interceptor's and the one that failed the attempt.
            giveUp(ClientError::requestRetryFailed(answer->error(), std::move(error)));
            return;
    }
}

}  // namespace platform::http
