/*
 * Fetches the launcher archive through the shared HTTP session and turns the asynchronous download
 * into a blocking call. The session gets a retry policy, a destination and, when an entry is
 * given, an ArchiveCheck; the response handler then resumes or fails the continuation on which the
 * caller waits. Downloading and cleaning up share dataFolderPath, so leftovers are looked for in
 * the folder where the temporary files are made.
 */
#include "update_client/FileDownloadService.hpp"

#include <memory>
#include <utility>

#include "platform/foundation/FileManager.hpp"
#include "platform/http/Session.hpp"
#include "platform/http/TemporaryFile.hpp"
#include "platform/tasks/Continuation.hpp"
#include "update_client/ArchiveCheck.hpp"
#include "update_client/ResourceError.hpp"
#include "update_client/RetryHandler.hpp"

namespace update_client {

namespace http = platform::http;

namespace {

std::filesystem::path dataFolderPath() {
    return platform::FileManager::defaultManager().homeDirectoryForCurrentUser() / "Tolvera";
}

}  // namespace

FileDownloadService::FileDownloadService(std::string baseURL) : baseURL_(std::move(baseURL)) {}

void FileDownloadService::downloadFile(const std::string& from,
                                       const std::optional<FileModel>& expected) const {
    const auto folder = dataFolderPath();
    const auto destination = folder / "Tolvera.jar";
    const platform::tasks::Continuation<void> continuation;
    // Passing the destination's own folder for the temporary file keeps both on one file system,
    // which a rename needs.
    const auto download = http::Session::shared().download(
        baseURL_ + "/" + from, http::HTTPMethod::get, std::nullopt,
        std::make_shared<RetryHandler>(), nullptr, folder,
        [destination](const std::filesystem::path&, const http::HTTPResponse&) {
            return http::DownloadDestination{
                destination, {.replaceExistingFile = true, .createIntermediateDirectories = true}};
        });
    // ArchiveCheck holds the count and digest of a single body, so each download gets its own.
    if (expected) download->check(std::make_shared<ArchiveCheck>(*expected));
    download->response(platform::tasks::mainQueue(),
                       [continuation](http::DownloadResponse response) {
                           // Whatever went wrong, the caller sees one kind of error, with the
                           // client's or the check's error inside as its cause.
                           if (response.error) {
                               continuation.resumeThrowing(std::make_shared<ResourceError>(
                                   ResourceError::failedDownloadLoaderModel(response.error)));
                           } else {
                               continuation.resume();
                           }
                       });
    // The handler that ends this wait runs on the main queue, so waiting there would block the
    // queue that has to run it.
    continuation.wait();
}

void FileDownloadService::removeAbandonedDownloads() const {
    http::TemporaryFile::removeAbandoned(dataFolderPath());
}

}  // namespace update_client
