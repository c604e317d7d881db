/*
 * Decides whether a failed request is sent again; both methods answer through their completion
 * before returning and change no state of the handler.
 */
#include "update_client/RetryHandler.hpp"

#include <memory>
#include <utility>

#include "platform/http/Request.hpp"
#include "update_client/ResourceError.hpp"

namespace update_client {

using platform::http::RetryResult;

void RetryHandler::adapt(const platform::http::URLRequest& request, platform::http::Session&,
                         std::function<void(platform::http::AdaptResult)> completion) {
    completion(request);
}

void RetryHandler::retry(const platform::http::Request& request, platform::http::Session&,
                         platform::ErrorPtr error, std::function<void(RetryResult)> completion) {
    // Counts 0, 1 and 2 lead to another try and 3 ends it: at most four attempts, with 15 seconds
    // of delays between them.
    if (request.retryCount() < retryLimit) {
        completion(RetryResult::retryWithDelay(retryDelay));
    } else {
        completion(RetryResult::doNotRetryWithError(
            std::make_shared<ResourceError>(ResourceError::timeoutRequest(std::move(error)))));
    }
}

}  // namespace update_client
