#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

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

// A request whose answer's body goes straight into a temporary file and, once it has arrived in
// full, into place at the destination. Nothing stands at the destination while a body arrives;
// an earlier file there stays as it was until the new one replaces it in one step.
class DownloadRequest final : public Request {
public:
    // Hands the outcome to `completion` on `queue`, exactly once, when the request is done for
    // good. Attaching it starts the request.
    void response(std::shared_ptr<tasks::Executor> queue, std::function<void(DownloadResponse)> completion);

private:
    friend class Session;

    DownloadRequest(Session& session, std::string address, HTTPMethod method,
                    std::optional<HTTPHeaders> headers,
                    std::shared_ptr<RequestInterceptor> interceptor, RequestModifier modifier,
                    Destination destination);

    Transfer::BodySink openBody(ErrorPtr& error) override;
    ErrorPtr accept(const URLRequest& sent, const HTTPResponse& response) override;
    void discardBody() override;
    void didFinish(ErrorPtr error) override;

    const Destination destination_;
    std::shared_ptr<tasks::Executor> queue_;
    std::function<void(DownloadResponse)> completion_;
    std::unique_ptr<TemporaryFile> file_;
    std::optional<HTTPResponse> response_;
    std::optional<std::filesystem::path> fileURL_;
};

}  // namespace platform::http
