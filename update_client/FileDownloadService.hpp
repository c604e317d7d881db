#pragma once

#include <string>

#include "update_client/NetworkService.hpp"

namespace update_client {

// Downloads the launcher archive from the update server into ~/Tolvera/Tolvera.jar.
class FileDownloadService {
public:
    // Tests pass the address of a server of their own.
    explicit FileDownloadService(std::string baseURL = updateServerBaseURL());

    // Fetches base address + "/" + `from` with the retry policy and stores the body, whatever the
    // answer's status, at ~/Tolvera/Tolvera.jar (home asked anew), creating the folder when it is
    // missing. The new file replaces an earlier one in one step once it has arrived in full; on
    // failure the earlier one is unchanged. Throws platform::ErrorException with
    // ResourceError::failedDownloadLoaderModel carrying the HTTP client's error. Blocks until the
    // HTTP client's completion on the main queue: call it from a background thread.
    void downloadFile(const std::string& from) const;

private:
    std::string baseURL_;
};

}  // namespace update_client
