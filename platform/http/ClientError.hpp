#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/foundation/Error.hpp"

namespace platform::http {

// The HTTP client's error: one kind per way a request can fail, each with the details that its
// description names. The underlying errors are kept as they came.
class ClientError final : public Error {
public:
    enum class Kind {
        invalidURL = 1,
        sessionTaskFailed,         // the transfer failed
        unacceptableStatusCode,    // validation
        unacceptableContentType,   // validation
        inputDataNilOrZeroLength,  // conversion: empty body
        invalidEmptyResponse,      // conversion: empty body where one may be empty
        decodingFailed,            // conversion
        downloadedFileMoveFailed,  // download
        requestRetryFailed,        // the retry policy gave up
    };

    static ErrorPtr invalidURL(std::string address);
    static ErrorPtr sessionTaskFailed(ErrorPtr error);
    static ErrorPtr unacceptableStatusCode(long code);
    // An answer without a content type has an empty `received`.
    static ErrorPtr unacceptableContentType(std::string received,
                                            std::vector<std::string> accepted);
    static ErrorPtr inputDataNilOrZeroLength();
    static ErrorPtr invalidEmptyResponse(std::string typeName);
    static ErrorPtr decodingFailed(ErrorPtr error);
    static ErrorPtr downloadedFileMoveFailed(ErrorPtr error, std::filesystem::path source,
                                             std::filesystem::path destination);
    static ErrorPtr requestRetryFailed(ErrorPtr retryError, ErrorPtr originalError);

    Kind kind() const { return kind_; }
    // The system's, decoder's or retry policy's error inside, where the kind has one.
    const ErrorPtr& underlyingError() const { return details_.underlying; }
    // The attempt's error that the retry policy gave up on (requestRetryFailed only).
    const ErrorPtr& originalError() const { return details_.original; }

    std::string domain() const override { return "platform.http.ClientError"; }
    long code() const override { return static_cast<long>(kind_); }
    std::string localizedDescription() const override;

private:
    // What a kind names in its description; each kind sets the fields it has.
    struct Details {
        ErrorPtr underlying{};
        ErrorPtr original{};
        long statusCode = 0;
        std::string text{};  // the address, a content or type name
        std::vector<std::string> accepted{};
        std::filesystem::path source{};
        std::filesystem::path destination{};
    };

    ClientError(Kind kind, Details details) : kind_(kind), details_(std::move(details)) {}
    static ErrorPtr make(Kind kind, Details details);

    Kind kind_;
    Details details_;
};

// A file path as the text of its file URL: "file://" and the path, with every byte that may not
// stand in a URL path percent-encoded.
std::string fileURLText(const std::filesystem::path& path);

}  // namespace platform::http
