#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/http/HTTPHeaders.hpp"

namespace platform::http {

struct HTTPMethod {
    std::string rawValue;

    static const HTTPMethod get;

    bool operator==(const HTTPMethod&) const = default;
};

// One attempt's request, made anew from the address text for every attempt.
struct URLRequest {
    static constexpr double defaultTimeoutInterval = 60.0;

    std::string url;  // a text that parses as a URL (isValidURL)
    HTTPMethod method = HTTPMethod::get;
    HTTPHeaders headers;  // exactly the caller's; the session adds its defaults when sending
    // How long, in seconds, the request may wait for data: to connect, and between two pieces of
    // the answer.
    double timeoutInterval = defaultTimeoutInterval;
};

// Changes an attempt's request before it is adapted and sent.
using RequestModifier = std::function<void(URLRequest&)>;

// The final answer's status line and header fields.
struct HTTPResponse {
    long statusCode = 0;
    HTTPHeaders headers;
};

// True when the text is a whole URL as it stands: a scheme and an authority, no character that a
// URL may not hold (spaces, controls, non-ASCII bytes) and no broken percent escape. Nothing is
// escaped or completed first.
bool isValidURL(const std::string& text);

}  // namespace platform::http
