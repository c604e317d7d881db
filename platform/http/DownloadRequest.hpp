#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/http/Request.hpp"
#include "platform/http/TemporaryFile.hpp"
#include "platform/tasks/Executor.hpp"

namespace platform::http {

struct DownloadOptions {
    bool replaceExistingFile = false;
    bool createIntermediateDirectories = false;
};

struct DownloadDestination {
    std::filesystem::path url;
    DownloadOptions options;
};

// Called once an answer's body has arrived in full, whatever its status, with the file that holds
// it and the answer; answers where the file goes.
using Destination = std::function<DownloadDestination(const std::filesystem::path& temporaryURL,
                                                      const HTTPResponse& response)>;

struct DownloadResponse {
    std::optional<HTTPResponse> response;          // the last attempt's answer, where one arrived
    std::optional<std::filesystem::path> fileURL;  // where the body was stored
    ErrorPtr error;                                // none when the body was stored
};

// Judges a download's body while it arrives, so that a body that is not the one expected never
// replaces anything.
class BodyCheck {
public:
    virtual ~BodyCheck() = default;
    // Another attempt starts another body.
    virtual void restart() = 0;
    // Sees each piece before it is written; an error refuses the body at once.
    virtual ErrorPtr take(std::string_view bytes) = 0;
    // The body has arrived in full; an error refuses it.
    virtual ErrorPtr verdict() = 0;
};

// A request whose answer's body goes straight into a temporary file beside the destination and,
// once it has arrived in full (and passed its check), into place at the destination with one
// rename. An earlier file there stays as it was until then.
class DownloadRequest final : public Request {
public:
    // A download attempt fails once it has received less than this within the last window.
    static constexpr size_t minimumBytesPerWindow = 1024;
    static constexpr double rateWindow = 60.0;

    // Each body is judged by `check` before it is put in place. A refused body ends the request
    // with the check's error, without a retry, and leaves the destination as it was. Attach it
    // before the response handler.
    DownloadRequest& check(std::shared_ptr<BodyCheck> check);

    // Hands the outcome to `completion` on `queue`, exactly once, when the request is done for
    // good. Attaching it starts the request.
    void response(std::shared_ptr<tasks::Executor> queue,
                  std::function<void(DownloadResponse)> completion);

private:
    friend class Session;

    DownloadRequest(Session& session, std::string address, HTTPMethod method,
                    std::optional<HTTPHeaders> headers,
                    std::shared_ptr<RequestInterceptor> interceptor, RequestModifier modifier,
                    std::filesystem::path receivingFolder, Destination destination);

    Transfer::BodySink openBody(ErrorPtr& error) override;
    ErrorPtr accept(const URLRequest& sent, const HTTPResponse& response) override;
    void discardBody() override;
    TransferLimits limits(const URLRequest& request) const override;
    ErrorPtr refusal() const override { return refusal_; }
    void deliver(ErrorPtr error) override;

    const std::filesystem::path receivingFolder_;
    const Destination destination_;
    std::shared_ptr<BodyCheck> check_;
    ErrorPtr refusal_;
    std::shared_ptr<tasks::Executor> queue_;
    std::function<void(DownloadResponse)> completion_;
    std::unique_ptr<TemporaryFile> file_;
    std::optional<HTTPResponse> response_;
    std::optional<std::filesystem::path> fileURL_;
};

}  // namespace platform::http
