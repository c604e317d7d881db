#include "update_client/NetworkService.hpp"

#include <utility>

namespace update_client {

NetworkService::NetworkService(std::string baseURL) : baseURL_(std::move(baseURL)) {}

std::string NetworkService::address(const std::optional<std::string>& endpoint) const {
    // Joined as plain text: nothing is escaped, trimmed or normalised.
    return endpoint ? baseURL_ + "/" + *endpoint : baseURL_ + manifestPath;
}

void NetworkService::limitWaiting(platform::http::URLRequest& request) {
    request.timeoutInterval = requestTimeout;
}

}  // namespace update_client
