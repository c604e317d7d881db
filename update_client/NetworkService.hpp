#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/http/Session.hpp"
#include "platform/tasks/Continuation.hpp"
#include "update_client/RetryHandler.hpp"

namespace update_client {

// Asks the update server for its manifest.
class NetworkService {
public:
    // The path asked for when no endpoint is given, query and all.
    static constexpr const char* manifestPath = "/loaderv3.php?os=macos";
    // How long, in seconds, the request may wait for data.
    static constexpr double requestTimeout = 5.0;

    // `baseURL`: the update server's address, scheme and host, with no "/" at the end.
    explicit NetworkService(std::string baseURL);

    // Requests base address + "/" + endpoint (the manifest path without one) with the retry policy
    // and a status check, and answers the body decoded from JSON into T. Throws
    // platform::ErrorException with the HTTP client's error, unchanged. Blocks until the HTTP
    // client's completion on the main queue: call it from a background thread.
    template <class T>
    T request(std::optional<std::string> endpoint = std::nullopt,
              platform::http::HTTPMethod method = platform::http::HTTPMethod::get,
              std::optional<platform::http::HTTPHeaders> headers = std::nullopt) const;

private:
    std::string address(const std::optional<std::string>& endpoint) const;
    static void limitWaiting(platform::http::URLRequest& request);

    std::string baseURL_;
};

template <class T>
T NetworkService::request(std::optional<std::string> endpoint, platform::http::HTTPMethod method,
                          std::optional<platform::http::HTTPHeaders> headers) const {
    const platform::tasks::Continuation<T> continuation;
    platform::http::Session::shared()
        .request(address(endpoint), std::move(method), std::move(headers),
                 std::make_shared<RetryHandler>(), &NetworkService::limitWaiting)
        ->validate()
        .template responseDecodable<T>(
            platform::tasks::mainQueue(), [continuation](platform::http::DataResponse<T> response) {
                if (auto* error = std::get_if<platform::ErrorPtr>(&response.result)) {
                    continuation.resumeThrowing(*error);
                } else {
                    continuation.resume(std::get<0>(std::move(response.result)));
                }
            });
    return continuation.wait();
}

}  // namespace update_client
