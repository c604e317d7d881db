#include "update_client/FileDownloadService.hpp"

#include <memory>
#include <utility>

#include "platform/foundation/FileManager.hpp"
#include "platform/http/Session.hpp"
#include "platform/tasks/Continuation.hpp"
#include "update_client/ResourceError.hpp"
#include "update_client/RetryHandler.hpp"

namespace update_client {

namespace http = platform::http;

FileDownloadService::FileDownloadService(std::string baseURL) : baseURL_(std::move(baseURL)) {}

void FileDownloadService::downloadFile(const std::string& from) const {
    const auto destination = platform::FileManager::defaultManager().homeDirectoryForCurrentUser() /
                             "Tolvera" / "Tolvera.jar";
    const platform::tasks::Continuation<void> continuation;
    http::Session::shared()
        .download(baseURL_ + "/" + from, http::HTTPMethod::get, std::nullopt,
                  std::make_shared<RetryHandler>(), nullptr,
                  [destination](const std::filesystem::path&, const http::HTTPResponse&) {
                      return http::DownloadDestination{
                          destination,
                          {.replaceExistingFile = true, .createIntermediateDirectories = true}};
                  })
        ->response(platform::tasks::mainQueue(), [continuation](http::DownloadResponse response) {
            if (response.error) {
                continuation.resumeThrowing(std::make_shared<ResourceError>(
                    ResourceError::failedDownloadLoaderModel(response.error)));
            } else {
                continuation.resume();
            }
        });
    continuation.wait();
}

}  // namespace update_client
