#pragma once

#include <optional>
#include <string>

#include "update_client/FileModel.hpp"

namespace update_client {

// Downloads the launcher archive from the update server into ~/Tolvera/Tolvera.jar.
class FileDownloadService {
public:
    // `baseURL`: the update server's address, scheme and host, with no "/" at the end.
    explicit FileDownloadService(std::string baseURL);

    // Fetches base address + "/" + `from` with the retry policy into a temporary file beside
    // ~/Tolvera/Tolvera.jar (home asked anew), creating the folder when it is missing, and puts
    // the complete body in place with one rename, replacing whatever stands there. With an
    // `expected` entry the body is checked while it arrives and only one that agrees with the
    // entry's size and hash is put in place; a body that does not is refused without a retry.
    // Without one, the body of an answer of any status is put in place. On every failure the
    // earlier archive is unchanged. Throws platform::ErrorException with
    // ResourceError::failedDownloadLoaderModel carrying the HTTP client's error or the check's.
    // Blocks until the HTTP client's completion on the main queue: call it from a background
    // thread.
    void downloadFile(const std::string& from,
                      const std::optional<FileModel>& expected = std::nullopt) const;

    // Removes the temporary files that downloads of processes which have ended left in the data
    // folder.
    void removeAbandonedDownloads() const;

private:
    std::string baseURL_;
};

}  // namespace update_client
