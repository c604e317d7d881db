#include "platform/http/DownloadRequest.hpp"

#include <utility>

#include "platform/foundation/FileManager.hpp"
#include "platform/http/ClientError.hpp"

namespace fs = std::filesystem;

namespace platform::http {

DownloadRequest::DownloadRequest(Session& session, std::string address, HTTPMethod method,
                                 std::optional<HTTPHeaders> headers,
                                 std::shared_ptr<RequestInterceptor> interceptor,
                                 RequestModifier modifier, Destination destination)
    : Request(session, std::move(address), std::move(method), std::move(headers),
              std::move(interceptor), std::move(modifier)),
      destination_(std::move(destination)) {}

void DownloadRequest::response(std::shared_ptr<tasks::Executor> queue,
                               std::function<void(DownloadResponse)> completion) {
    queue_ = std::move(queue);
    completion_ = std::move(completion);
    resume();
}

Transfer::BodySink DownloadRequest::openBody(ErrorPtr& error) {
    response_.reset();
    file_ = TemporaryFile::create(error);
    if (!file_) return nullptr;
    return [file = file_.get()](std::string_view bytes) { return file->write(bytes); };
}

ErrorPtr DownloadRequest::accept(const URLRequest&, const HTTPResponse& response) {
    response_ = response;
    const DownloadDestination destination = destination_(file_->path(), response);
    const fs::path& target = destination.url;
    ErrorPtr error;
    if (destination.options.createIntermediateDirectories) {
        error = FileManager::defaultManager().createDirectory(target.parent_path(), true);
    }
    if (!error && !destination.options.replaceExistingFile &&
        FileManager::defaultManager().fileExists(target)) {
        error = systemError(std::make_error_code(std::errc::file_exists),
                            "Could not move the file to " + quoted(target));
    }
    if (!error) error = file_->moveTo(target);
    if (error) return ClientError::downloadedFileMoveFailed(error, file_->path(), target);
    file_.reset();
    fileURL_ = target;
    return nullptr;
}

void DownloadRequest::discardBody() {
    file_.reset();
}

void DownloadRequest::didFinish(ErrorPtr error) {
    DownloadResponse outcome{response_, error ? std::nullopt : fileURL_, error};
    queue_->post([completion = std::move(completion_), outcome = std::move(outcome)] {
        completion(outcome);
    });
}

}  // namespace platform::http
