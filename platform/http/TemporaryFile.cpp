#include "platform/http/TemporaryFile.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "platform/foundation/FileManager.hpp"
#include "platform/foundation/Posix.hpp"

namespace fs = std::filesystem;

namespace platform::http {

namespace {

// libcurl hands the body over in pieces of 16 KiB; written in pieces of this size instead, a
// download makes few system calls. Page-aligned, so the kernel copies it fast.
constexpr size_t kPieceSize = 1 << 20;
constexpr size_t kPageSize = 4096;
// New files that the clean-up of another start may take before they are locked; a folder where
// every one of them is taken fails the attempt instead of holding the HTTP thread.
constexpr int kCreateAttempts = 8;

bool sameFile(int descriptor, const fs::path& path) {
    struct stat opened {
    }, named{};
    return ::fstat(descriptor, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

}  // namespace

struct TemporaryFile::Piece {
    struct Free {
        void operator()(char* bytes) const { std::free(bytes); }
    };
    std::unique_ptr<char, Free> bytes{
        static_cast<char*>(std::aligned_alloc(kPageSize, kPieceSize))};
    size_t used = 0;
};

TemporaryFile::TemporaryFile(fs::path path, FileDescriptor descriptor)
    : path_(std::move(path)),
      descriptor_(std::move(descriptor)),
      piece_(std::make_unique<Piece>()) {}

std::unique_ptr<TemporaryFile> TemporaryFile::create(const fs::path& folder, ErrorPtr& error) {
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        std::string name = (folder / (std::string(namePrefix) + "XXXXXX")).string();
        // O_EXCL under the random name: an existing file or link there is never opened.
        FileDescriptor file(::mkostemp(name.data(), O_CLOEXEC));
        if (!file.valid()) {
            const std::error_code cause = lastSystemError();
            error = systemError(cause, "Could not create a file in " + quoted(folder));
            return nullptr;
        }
        // The lock only keeps the clean-up of another start from taking the file while it is
        // written, and is never waited for. Held by such a clean-up, the file is being taken:
        // that clean-up removes it. Where no lock can be had at all (a file system without
        // flock), the download goes on without one; a clean-up there cannot lock the file either,
        // and leaves it alone.
        if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) continue;
        // A clean-up running meanwhile may have taken the file before the lock; while the name
        // still leads to it, the file is ours. Otherwise the name is gone or another's.
        if (sameFile(file.get(), name)) {
            return std::unique_ptr<TemporaryFile>(new TemporaryFile(name, std::move(file)));
        }
    }
    error = systemError(std::make_error_code(std::errc::resource_unavailable_try_again),
                        "Could not keep a new file in " + quoted(folder));
    return nullptr;
}

void TemporaryFile::removeAbandoned(const fs::path& folder) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (!entry.path().filename().string().starts_with(namePrefix)) continue;
        const FileDescriptor file(
            ::open(entry.path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (file.get() < 0) continue;
        struct stat status {};
        if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
        if (::flock(file.get(), LOCK_EX | LOCK_NB) == 0 && sameFile(file.get(), entry.path())) {
            ::unlink(entry.path().c_str());
        }
    }
}

TemporaryFile::~TemporaryFile() {
    if (!moved_) ::unlink(path_.c_str());
}

ErrorPtr TemporaryFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const size_t take = std::min(bytes.size(), kPieceSize - piece_->used);
        std::memcpy(piece_->bytes.get() + piece_->used, bytes.data(), take);
        piece_->used += take;
        bytes.remove_prefix(take);
        if (piece_->used == kPieceSize) {
            if (ErrorPtr error = writePiece()) return error;
        }
    }
    return nullptr;
}

ErrorPtr TemporaryFile::writePiece() {
    if (piece_->used == 0) return nullptr;
    if (const std::error_code ec =
            writeAll(descriptor_.get(), std::string_view(piece_->bytes.get(), piece_->used))) {
        return systemError(ec, "Could not write the file " + quoted(path_));
    }
#if defined(__linux__)
    ::sync_file_range(descriptor_.get(), static_cast<off_t>(written_),
                      static_cast<off_t>(piece_->used), SYNC_FILE_RANGE_WRITE);
#endif
    written_ += piece_->used;
    piece_->used = 0;
    return nullptr;
}

ErrorPtr TemporaryFile::complete() {
    if (ErrorPtr error = writePiece()) return error;
    if (::fsync(descriptor_.get()) != 0) {
        const std::error_code cause = lastSystemError();
        return systemError(cause, "Could not write the file " + quoted(path_));
    }
    return nullptr;
}

ErrorPtr TemporaryFile::moveTo(const fs::path& destination) {
    // A rename replaces a file or a link, but not a folder.
    std::error_code ec;
    if (fs::symlink_status(destination, ec).type() == fs::file_type::directory) {
        fs::remove_all(destination, ec);
        if (ec) return systemError(ec, "Could not remove " + quoted(destination));
    }
    if (::rename(path_.c_str(), destination.c_str()) != 0) {
        const std::error_code cause = lastSystemError();
        return systemError(cause, "Could not move " + quoted(path_) + " to " + quoted(destination));
    }
    moved_ = true;
    // The archive is complete either way; this makes the rename itself durable.
    (void)syncFolder(destination.parent_path());
    return nullptr;
}

}  // namespace platform::http
