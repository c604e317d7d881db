/*
 * Collects an answer's body in memory, checks the answer and has the body converted. openBody()
 * clears what an earlier attempt left and returns the sink that appends each piece; accept()
 * records the answer and, if validate() was called, checks its status and content type.
 * didFinish() then runs the conversion that the response handler stored, and either finishes or
 * passes the failure to the retry logic. body_ and response_ therefore describe the latest attempt
 * only.
 */
#include "platform/http/DataRequest.hpp"

#include <cxxabi.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>

namespace platform::http {

namespace {

std::string lowercase(std::string text) {
    // std::tolower is undefined for negative values other than EOF, hence the unsigned parameter.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// "text/html; charset=utf-8" -> "text/html".
std::string mediaType(std::string_view field) {
    field = field.substr(0, field.find(';'));
    const size_t first = field.find_first_not_of(" \t");
    // A blank field gives an empty type, which acceptedTypes() drops and accept() treats as a
    // missing content type.
    if (first == std::string_view::npos) return {};
    const size_t last = field.find_last_not_of(" \t");
    return lowercase(std::string(field.substr(first, last - first + 1)));
}

std::vector<std::string> acceptedTypes(const URLRequest& sent) {
    std::vector<std::string> types;
    const std::string field = sent.headers.value("Accept").value_or("*/*");
    // The last item has no comma, so its end is the field's size and start then passes it, ending
    // the loop. "text/html, application/json;q=0.9" gives "text/html" and "application/json";
    // parameters such as q play no part.
    for (size_t start = 0; start <= field.size();) {
        const size_t comma = std::min(field.find(',', start), field.size());
        if (std::string type = mediaType(std::string_view(field).substr(start, comma - start));
            !type.empty()) {
            types.push_back(std::move(type));
        }
        start = comma + 1;
    }
    // A field with nothing but blanks and commas accepts everything, as a missing one does.
    if (types.empty()) types.push_back("*/*");
    return types;
}

bool matches(const std::string& accepted, const std::string& received) {
    if (accepted == "*/*" || accepted == received) return true;
    return accepted.ends_with("/*") &&
           received.starts_with(accepted.substr(0, accepted.size() - 1));
}

}  // namespace

std::string unqualifiedTypeName(const std::type_info& type) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled != nullptr ? demangled : type.name();
    // The demangler allocates its result with malloc, so it is released with free, after name has
    // copied it; freeing null does nothing.
    std::free(demangled);
    // Cut the namespaces, but not those inside template arguments.
    const size_t open = name.find('<');
    // The search runs backwards from the first "<": in "a::Box<b::Item>" it finds the "::" at 1
    // and leaves "Box<b::Item>". Without a "<" it covers the whole name.
    const size_t scope = name.rfind("::", open);
    return scope == std::string::npos ? name : name.substr(scope + 2);
}

DataRequest& DataRequest::validate() {
    validates_ = true;
    return *this;
}

ErrorPtr DataRequest::emptyBodyError(const std::string& typeName) const {
    if (!body_.empty()) return nullptr;
    // With no answer recorded the status counts as 0, which leads to the plain empty-body error.
    const long status = response_ ? response_->statusCode : 0;
    // Answers of these kinds may be empty; only a type made for empty answers could take them.
    if (status == 204 || status == 205) {
        return ClientError::invalidEmptyResponse(typeName);
    }
    return ClientError::inputDataNilOrZeroLength();
}

Transfer::BodySink DataRequest::openBody(ErrorPtr&) {
    body_.clear();
    response_.reset();
    return [this](std::string_view bytes) -> ErrorPtr {
        // Comparing with the room left avoids a sum that could overflow. The subtraction cannot
        // wrap, since this test precedes each append and keeps body_ within the limit.
        if (bytes.size() > maximumBodySize - body_.size()) {
            return std::make_shared<BasicError>(
                "platform.http.DataRequest", 1,
                "The response body is longer than " + std::to_string(maximumBodySize) + " bytes.");
        }
        body_.append(bytes);
        return nullptr;
    };
}

ErrorPtr DataRequest::accept(const URLRequest& sent, const HTTPResponse& response) {
    // Stored before the checks, so that the handler gets the answer even when validation rejects
    // it.
    response_ = response;
    if (!validates_) return nullptr;
    if (response.statusCode < 200 || response.statusCode > 299) {
        return ClientError::unacceptableStatusCode(response.statusCode);
    }
    const std::vector<std::string> accepted = acceptedTypes(sent);
    const std::string received = mediaType(response.headers.value("Content-Type").value_or(""));
    const bool acceptable = std::any_of(accepted.begin(), accepted.end(), [&](const auto& type) {
        return type == "*/*" || (!received.empty() && matches(type, received));
    });
    return acceptable ? nullptr : ClientError::unacceptableContentType(received, accepted);
}

TransferLimits DataRequest::limits(const URLRequest& request) const {
    // The idle limit follows the request's own timeout, while the limit on the whole attempt is
    // fixed, so a longer timeout does not extend it.
    return {.idle = tasks::seconds(request.timeoutInterval),
            .whole = tasks::seconds(maximumAttemptDuration)};
}

void DataRequest::discardBody() {
    body_.clear();
}

// Needs convert_, which the response handler sets before it starts the request. The callback given
// to retryOrGiveUp() holds a shared pointer to this request, keeping it alive until the callback
// is released.
void DataRequest::didFinish(ErrorPtr error) {
    // The request's own failure is the conversion's: nothing to convert.
    ErrorPtr failure = error ? std::move(error) : convert_();
    if (!failure) {
        finish(nullptr);
        return;
    }
    // A body that cannot be converted goes to the interceptor like a failed attempt.
    retryOrGiveUp(std::move(failure),
                  [self = shared_from_this(), this](ErrorPtr final) { finish(std::move(final)); });
}

}  // namespace platform::http
