#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "platform/foundation/Error.hpp"
#include "platform/foundation/Posix.hpp"

namespace platform::http {

// A file that receives one download's body in the destination's own folder, so that putting it in
// place is one rename on one file system. Its name is random and it is created exclusively, so no
// other process can plant it or a link in its place. It is locked while open where the file system
// has locks, so that a later clean-up can tell a file left by a process that was killed (nobody
// holds its lock) and remove it; where it has none, files are kept rather than taken.
class TemporaryFile {
public:
    // How the name of every such file begins; the rest is random.
    static constexpr std::string_view namePrefix = ".download-";

    // A new, empty file in `folder`.
    static std::unique_ptr<TemporaryFile> create(const std::filesystem::path& folder,
                                                 ErrorPtr& error);
    // Removes the files of this kind in `folder` that no running download holds.
    static void removeAbandoned(const std::filesystem::path& folder);

    // Closes the file, and removes it unless it was moved into place.
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Gathers the bytes and writes them in large pieces, starting each piece's way to the disk at
    // once so that the flush before the move has little left to wait for.
    [[nodiscard]] ErrorPtr write(std::string_view bytes);

    // Writes what is still gathered and flushes the whole file to disk: the file is complete.
    [[nodiscard]] ErrorPtr complete();

    // Puts the complete file at `destination`, replacing whatever stands there (a file, a link,
    // which is replaced and never followed, or a folder) with one rename, and flushes the rename.
    // On failure a file or link at the destination stays as it was.
    [[nodiscard]] ErrorPtr moveTo(const std::filesystem::path& destination);

private:
    struct Piece;
    TemporaryFile(std::filesystem::path path, FileDescriptor descriptor);

    // Writes what is gathered.
    [[nodiscard]] ErrorPtr writePiece();

    std::filesystem::path path_;
    FileDescriptor descriptor_;
    std::unique_ptr<Piece> piece_;
    size_t written_ = 0;
    bool moved_ = false;
};

}  // namespace platform::http
