#include "platform/http/ClientError.hpp"

#include <memory>
#include <utility>

namespace platform::http {

namespace {

std::string described(const ErrorPtr& error) {
    return error ? error->localizedDescription() : std::string();
}

std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) {
        if (!text.empty()) text += ", ";
        text += item;
    }
    return text;
}

}  // namespace

ErrorPtr ClientError::invalidURL(std::string address) {
    auto error = std::shared_ptr<ClientError>(new ClientError(Kind::invalidURL));
    error->text_ = std::move(address);
    return error;
}

ErrorPtr ClientError::sessionTaskFailed(ErrorPtr underlying) {
    auto error = std::shared_ptr<ClientError>(new ClientError(Kind::sessionTaskFailed));
    error->underlying_ = std::move(underlying);
    return error;
}

ErrorPtr ClientError::unacceptableStatusCode(long code) {
    auto error = std::shared_ptr<ClientError>(new ClientError(Kind::unacceptableStatusCode));
    error->statusCode_ = code;
    return error;
}

ErrorPtr ClientError::unacceptableContentType(std::string received,
                                              std::vector<std::string> accepted) {
    auto error = std::shared_ptr<ClientError>(new ClientError(Kind::unacceptableContentType));
    error->text_ = std::move(received);
    error->accepted_ = std::move(accepted);
    return error;
}

ErrorPtr ClientError::inputDataNilOrZeroLength() {
    return std::shared_ptr<ClientError>(new ClientError(Kind::inputDataNilOrZeroLength));
}

ErrorPtr ClientError::invalidEmptyResponse(std::string typeName) {
    auto error = std::shared_ptr<ClientError>(new ClientError(Kind::invalidEmptyResponse));
    error->text_ = std::move(typeName);
    return error;
}

ErrorPtr ClientError::decodingFailed(ErrorPtr underlying) {
    auto error = std::shared_ptr<ClientError>(new ClientError(Kind::decodingFailed));
    error->underlying_ = std::move(underlying);
    return error;
}

ErrorPtr ClientError::downloadedFileMoveFailed(ErrorPtr underlying, std::filesystem::path source,
                                               std::filesystem::path destination) {
    auto error = std::shared_ptr<ClientError>(new ClientError(Kind::downloadedFileMoveFailed));
    error->underlying_ = std::move(underlying);
    error->source_ = std::move(source);
    error->destination_ = std::move(destination);
    return error;
}

ErrorPtr ClientError::requestRetryFailed(ErrorPtr retryError, ErrorPtr originalError) {
    auto error = std::shared_ptr<ClientError>(new ClientError(Kind::requestRetryFailed));
    error->underlying_ = std::move(retryError);
    error->original_ = std::move(originalError);
    return error;
}

std::string ClientError::localizedDescription() const {
    switch (kind_) {
        case Kind::invalidURL:
            return "URL is not valid: " + excerpt(text_);
        case Kind::sessionTaskFailed:
            return "URLSessionTask failed with error: " + described(underlying_);
        case Kind::unacceptableStatusCode:
            return "Response status code was unacceptable: " + std::to_string(statusCode_) + ".";
        case Kind::unacceptableContentType:
            if (text_.empty()) {
                return "Response content type was missing; acceptable content types: " +
                       joined(accepted_) + ".";
            }
            return "Response content type “" + excerpt(text_) +
                   "” was unacceptable; acceptable content types: " + joined(accepted_) + ".";
        case Kind::inputDataNilOrZeroLength:
            return "Response could not be serialized, input data was nil or zero length.";
        case Kind::invalidEmptyResponse:
            return "Empty response could not be serialized to type: " + text_ +
                   ". Use Empty as the expected type for such responses.";
        case Kind::decodingFailed:
            return "Response could not be decoded because of error:\n" + described(underlying_);
        case Kind::downloadedFileMoveFailed:
            return "Moving downloaded file from: " + fileURLText(source_) +
                   " to: " + fileURLText(destination_) +
                   " failed with error: " + described(underlying_);
        case Kind::requestRetryFailed:
            return "Request retry failed with retry error: " + described(underlying_) +
                   ", original error: " + described(original_);
    }
    return Error::localizedDescription();
}

std::string fileURLText(const std::filesystem::path& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text = "file://";
    for (const unsigned char c : path.string()) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') ||
                           std::string_view("-._~/!$&'()*+,;=:@").find(static_cast<char>(c)) !=
                               std::string_view::npos;
        if (plain) {
            text += static_cast<char>(c);
        } else {
            text += '%';
            text += kHex[c >> 4];
            text += kHex[c & 0xf];
        }
    }
    return text;
}

}  // namespace platform::http
