/*
 * Builds the HTTP client's errors and turns them into readable text. The named constructors fill
 * only the details that their kind uses and go through make(), where the object is created.
 * localizedDescription() later switches on the kind and reads those same fields back, so a kind's
 * constructor and its case must agree on which field holds what. Errors inside others are kept as
 * pointers and described only when the text is asked for.
 */
#include "platform/http/ClientError.hpp"

#include <memory>
#include <utility>

namespace platform::http {

namespace {

// A null error gives an empty string, so a description that lacks its inner error ends after its
// prefix instead of dereferencing null.
std::string described(const ErrorPtr& error) {
    return error ? error->localizedDescription() : std::string();
}

std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) {
        // The separator goes in front of an item and only once there is text, so "a" and "b" give
        // "a, b" and an empty list gives an empty string.
        if (!text.empty()) text += ", ";
        text += item;
    }
    return text;
}

}  // namespace

ErrorPtr ClientError::make(Kind kind, Details details) {
    // The constructor is private, so std::make_shared could not call it; the object is created
    // here, inside the class.
    return std::shared_ptr<ClientError>(new ClientError(kind, std::move(details)));
}

ErrorPtr ClientError::invalidURL(std::string address) {
    return make(Kind::invalidURL, {.text = std::move(address)});
}

ErrorPtr ClientError::sessionTaskFailed(ErrorPtr underlying) {
    return make(Kind::sessionTaskFailed, {.underlying = std::move(underlying)});
}

ErrorPtr ClientError::unacceptableStatusCode(long code) {
    return make(Kind::unacceptableStatusCode, {.statusCode = code});
}

ErrorPtr ClientError::unacceptableContentType(std::string received,
                                              std::vector<std::string> accepted) {
    return make(Kind::unacceptableContentType,
                {.text = std::move(received), .accepted = std::move(accepted)});
}

ErrorPtr ClientError::inputDataNilOrZeroLength() {
    return make(Kind::inputDataNilOrZeroLength, {});
}

ErrorPtr ClientError::invalidEmptyResponse(std::string typeName) {
    return make(Kind::invalidEmptyResponse, {.text = std::move(typeName)});
}

ErrorPtr ClientError::decodingFailed(ErrorPtr underlying) {
    return make(Kind::decodingFailed, {.underlying = std::move(underlying)});
}

ErrorPtr ClientError::downloadedFileMoveFailed(ErrorPtr underlying, std::filesystem::path source,
                                               std::filesystem::path destination) {
    return make(Kind::downloadedFileMoveFailed, {.underlying = std::move(underlying),
                                                 .source = std::move(source),
                                                 .destination = std::move(destination)});
}

ErrorPtr ClientError::requestRetryFailed(ErrorPtr retryError, ErrorPtr originalError) {
    // The retry's error takes the underlying slot and the attempt's own error the original one,
    // which is how localizedDescription() and the two accessors tell them apart.
    return make(Kind::requestRetryFailed,
                {.underlying = std::move(retryError), .original = std::move(originalError)});
}

std::string ClientError::localizedDescription() const {
    switch (kind_) {
        case Kind::invalidURL:
            return "URL is not valid: " + excerpt(details_.text);
        case Kind::sessionTaskFailed:
            return "URLSessionTask failed with error: " + described(details_.underlying);
        case Kind::unacceptableStatusCode:
            return "Response status code was unacceptable: " + std::to_string(details_.statusCode) +
                   ".";
        case Kind::unacceptableContentType:
            // An empty text means that the answer named no content type, which gets its own
            // wording rather than a pair of empty quotation marks.
            if (details_.text.empty()) {
                return "Response content type was missing; acceptable content types: " +
                       joined(details_.accepted) + ".";
            }
            return "Response content type “" + excerpt(details_.text) +
                   "” was unacceptable; acceptable content types: " + joined(details_.accepted) +
                   ".";
        case Kind::inputDataNilOrZeroLength:
            return "Response could not be serialized, input data was nil or zero length.";
        case Kind::invalidEmptyResponse:
            return "Empty response could not be serialized to type: " + details_.text +
                   ". Use Empty as the expected type for such responses.";
        case Kind::decodingFailed:
            return "Response could not be decoded because of error:\n" +
                   described(details_.underlying);
        case Kind::downloadedFileMoveFailed:
            return "Moving downloaded file from: " + fileURLText(details_.source) +
                   " to: " + fileURLText(details_.destination) +
                   " failed with error: " + described(details_.underlying);
        case Kind::requestRetryFailed:
            return "Request retry failed with retry error: " + described(details_.underlying) +
                   ", original error: " + described(details_.original);
    }
    // Each enumerator returns above, so this serves only a value outside the enumeration. Leaving
    // out a default label lets a compiler warn when a new kind has no case.
    return Error::localizedDescription();
}

std::string fileURLText(const std::filesystem::path& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text = "file://";
    // The byte is taken as unsigned: a negative char, as in UTF-8 text, would make the shift below
    // index in front of kHex.
    for (const unsigned char c : path.string()) {
        // "/" stays plain so that the path keeps its separators. "?" and "#" are left out because
        // they would start a query or a fragment, and "%" because it would read as an escape.
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') ||
                           std::string_view("-._~/!$&'()*+,;=:@").find(static_cast<char>(c)) !=
                               std::string_view::npos;
        if (plain) {
            text += static_cast<char>(c);
        } else {
            // The high half of the byte comes first, then the low half: a space (0x20) becomes
            // "%20", and "é" in UTF-8 (0xC3 0xA9) becomes "%C3%A9".
            text += '%';
            text += kHex[c >> 4];
            text += kHex[c & 0xf];
        }
    }
    return text;
}

}  // namespace platform::http
