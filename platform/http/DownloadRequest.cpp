/*
 * Writes an answer's body to a temporary file and moves it to a place that the caller chooses.
 * openBody() prepares a new file for each attempt, its sink passes each piece through the optional
 * check before writing it, and accept() asks for the check's verdict, completes the file and moves
 * it. deliver() then posts the outcome to the caller's queue.
 */
#include "platform/http/DownloadRequest.hpp"

#include <utility>

#include "platform/foundation/FileManager.hpp"
#include "platform/http/ClientError.hpp"

namespace fs = std::filesystem;

namespace platform::http {

DownloadRequest::DownloadRequest(Session& session, std::string address, HTTPMethod method,
                                 std::optional<HTTPHeaders> headers,
                                 std::shared_ptr<RequestInterceptor> interceptor,
                                 RequestModifier modifier, fs::path receivingFolder,
                                 Destination destination)
    : Request(session, std::move(address), std::move(method), std::move(headers),
              std::move(interceptor), std::move(modifier)),
      receivingFolder_(std::move(receivingFolder)),
      destination_(std::move(destination)) {}

DownloadRequest& DownloadRequest::check(std::shared_ptr<BodyCheck> check) {
    check_ = std::move(check);
    return *this;
}

void DownloadRequest::response(std::shared_ptr<tasks::Executor> queue,
                               std::function<void(DownloadResponse)> completion) {
    // Both are stored before resume(), because deliver() uses them once the started request ends.
    queue_ = std::move(queue);
    completion_ = std::move(completion);
    resume();
}

Transfer::BodySink DownloadRequest::openBody(ErrorPtr& error) {
    response_.reset();
    // A null sink goes together with a set error, here and when the temporary file cannot be
    // created.
    if ((error = FileManager::defaultManager().createDirectory(receivingFolder_, true))) {
        return nullptr;
    }
    file_ = TemporaryFile::create(receivingFolder_, error);
    if (!file_) return nullptr;
    // One check object serves all attempts, so it must forget the pieces of the previous one.
    if (check_) check_->restart();
    return [this](std::string_view bytes) -> ErrorPtr {
        if (check_) {
            // The check comes before the write, so a refused piece never reaches the file. The
            // assignment also resets refusal_ to null with each piece that is taken.
            if ((refusal_ = check_->take(bytes))) return refusal_;
        }
        return file_->write(bytes);
    };
}

ErrorPtr DownloadRequest::accept(const URLRequest&, const HTTPResponse& response) {
    response_ = response;
    if (check_) {
        // The verdict comes before the move, so a body that the check refuses never appears at the
        // destination.
        if ((refusal_ = check_->verdict())) return refusal_;
    }
    // Like a piece that could not be written, the rest that cannot fails the transfer.
    if (ErrorPtr error = file_->complete()) return ClientError::sessionTaskFailed(error);
    const DownloadDestination destination = destination_(file_->path(), response);
    const fs::path& target = destination.url;
    ErrorPtr error;
    std::error_code ec;
    if (destination.options.createIntermediateDirectories) {
        error = FileManager::defaultManager().createDirectory(target.parent_path(), true);
    }
    // symlink_status does not follow links, so even a link that points nowhere counts as an
    // existing file here.
    if (!error && !destination.options.replaceExistingFile &&
        fs::exists(fs::symlink_status(target, ec))) {
        error = systemError(std::make_error_code(std::errc::file_exists),
                            "Could not move the file to " + quoted(target));
    }
    if (!error) error = file_->moveTo(target);
    if (error) return ClientError::downloadedFileMoveFailed(error, file_->path(), target);
    // Released only after the move has succeeded, since the failure above still names the
    // temporary file's path.
    file_.reset();
    fileURL_ = target;
    return nullptr;
}

void DownloadRequest::discardBody() {
    file_.reset();
}

TransferLimits DownloadRequest::limits(const URLRequest& request) const {
    // No limit is set on the whole duration: a large file may take long as long as it keeps up the
    // minimum rate.
    return {.idle = tasks::seconds(request.timeoutInterval),
            .rate = TransferLimits::Rate{minimumBytesPerWindow, tasks::seconds(rateWindow)}};
}

void DownloadRequest::deliver(ErrorPtr error) {
    // With an error the outcome carries no file location, even if one was stored. The completion
    // is moved into the posted task, so this may run only once per request.
    DownloadResponse outcome{response_, error ? std::nullopt : fileURL_, error};
    queue_->post([completion = std::move(completion_), outcome = std::move(outcome)] {
        completion(outcome);
    });
}

}  // namespace platform::http
