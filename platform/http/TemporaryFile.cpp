#include "platform/http/TemporaryFile.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <utility>

#include "platform/foundation/FileManager.hpp"

namespace fs = std::filesystem;

namespace platform::http {

namespace {

std::error_code lastError() {
    return {errno, std::generic_category()};
}

// Owns a file descriptor.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// The folder exists, belongs to this user and only this user may enter it.
ErrorPtr makePrivateFolder(const fs::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return systemError(lastError(), "Could not create the folder " + quoted(folder));
    }
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0) {
        return systemError(lastError(), "Could not use the folder " + quoted(folder));
    }
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::getuid() || (status.st_mode & 077) != 0) {
        return systemError(std::make_error_code(std::errc::permission_denied),
                           "The folder " + quoted(folder) + " is not this user's own");
    }
    return nullptr;
}

// Removes the files that no open download holds locked: those of processes that have ended.
void removeAbandonedFiles(const fs::path& folder) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const Descriptor file(::open(entry.path().c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
        if (file.get() < 0) continue;
        if (::flock(file.get(), LOCK_EX | LOCK_NB) == 0) ::unlink(entry.path().c_str());
    }
}

bool sameFile(int descriptor, const fs::path& path) {
    struct stat opened {
    }, named{};
    return ::fstat(descriptor, &opened) == 0 && ::stat(path.c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

std::error_code writeAll(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return lastError();
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return {};
}

}  // namespace

fs::path TemporaryFile::folder() {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
    return base / ("tolvera-downloads-" + std::to_string(::getuid()));
}

std::unique_ptr<TemporaryFile> TemporaryFile::create(ErrorPtr& error) {
    static std::atomic<unsigned long> counter{0};
    const fs::path place = folder();
    if ((error = makePrivateFolder(place))) return nullptr;
    removeAbandonedFiles(place);
    for (;;) {
        const fs::path path =
            place / ("download-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        Descriptor file(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (file.get() < 0) {
            if (errno == EEXIST) continue;
            error = systemError(lastError(), "Could not create the file " + quoted(path));
            return nullptr;
        }
        // Another download's clean-up may have taken the file between its creation and the lock;
        // once the lock is held and the name still leads to it, the file is ours.
        if (::flock(file.get(), LOCK_EX) != 0 || !sameFile(file.get(), path)) continue;
        return std::unique_ptr<TemporaryFile>(new TemporaryFile(path, file.release()));
    }
}

TemporaryFile::~TemporaryFile() {
    if (!moved_) ::unlink(path_.c_str());
    ::close(descriptor_);
}

ErrorPtr TemporaryFile::write(std::string_view bytes) {
    if (const std::error_code ec = writeAll(descriptor_, bytes)) {
        return systemError(ec, "Could not write the file " + quoted(path_));
    }
    written_ += bytes.size();
#if defined(__linux__)
    // Starts writing each full piece out while the body still arrives, so that the flush before
    // the move has only the last piece left to wait for.
    if (written_ - flushed_ >= kFlushPiece) {
        ::sync_file_range(descriptor_, static_cast<off_t>(flushed_),
                          static_cast<off_t>(written_ - flushed_), SYNC_FILE_RANGE_WRITE);
        flushed_ = written_;
    }
#endif
    return nullptr;
}

ErrorPtr TemporaryFile::moveTo(const fs::path& destination) {
    if (::fsync(descriptor_) != 0) {
        return systemError(lastError(), "Could not write the file " + quoted(path_));
    }
    if (::rename(path_.c_str(), destination.c_str()) == 0) {
        moved_ = true;
        return nullptr;
    }
    if (errno != EXDEV) {
        return systemError(lastError(),
                           "Could not move " + quoted(path_) + " to " + quoted(destination));
    }
    // The copy beside the destination has a fixed name, so a copy left by a killed run is reused.
    std::string name = ".";
    name += destination.filename().string();
    name += ".part";
    const fs::path copy = destination.parent_path() / name;
    std::error_code ec;
    fs::copy_file(path_, copy, fs::copy_options::overwrite_existing, ec);
    if (!ec) {
        const Descriptor written(::open(copy.c_str(), O_RDWR | O_CLOEXEC));
        if (written.get() < 0 || ::fsync(written.get()) != 0 ||
            ::rename(copy.c_str(), destination.c_str()) != 0) {
            ec = lastError();
        }
    }
    if (ec) {
        std::error_code ignored;
        fs::remove(copy, ignored);
        return systemError(ec, "Could not copy " + quoted(path_) + " to " + quoted(destination));
    }
    return nullptr;
}

}  // namespace platform::http
