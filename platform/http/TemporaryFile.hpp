#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "platform/foundation/Error.hpp"

namespace platform::http {

// A file that receives one download's body, in a folder of this user's own under the system's
// temporary folder. The file is locked while it is open, so that a later download can tell a
// file left behind by a process that was killed (nobody holds its lock) and remove it.
class TemporaryFile {
public:
    // A new, empty file; files in the folder that no running download holds are removed first.
    static std::unique_ptr<TemporaryFile> create(ErrorPtr& error);
    // The folder that holds the files: tolvera-downloads-<user id> in the temporary folder.
    static std::filesystem::path folder();

    // Closes the file, and removes it unless it was moved into place.
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::filesystem::path& path() const { return path_; }

    [[nodiscard]] ErrorPtr write(std::string_view bytes);

    // Puts the complete file at `destination` in one step, replacing what stands there: flushed
    // to disk, then renamed over it. On another file system it is first copied beside the
    // destination and that copy renamed. On failure the destination is unchanged.
    [[nodiscard]] ErrorPtr moveTo(const std::filesystem::path& destination);

private:
    TemporaryFile(std::filesystem::path path, int descriptor)
        : path_(std::move(path)), descriptor_(descriptor) {}

    static constexpr size_t kFlushPiece = 1 << 20;

    std::filesystem::path path_;
    int descriptor_;
    size_t written_ = 0;
    size_t flushed_ = 0;  // bytes whose writing out has been started
    bool moved_ = false;
};

}  // namespace platform::http
