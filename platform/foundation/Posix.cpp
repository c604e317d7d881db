/*
 * Wraps POSIX file and process calls so that their failures come back as values instead of through
 * errno. Descriptors opened here are held by FileDescriptor, so an early return closes them.
 * replaceFile draws on most of the rest: it writes through writeAll, flushes, closes, renames and
 * then calls syncFolder, and that order is what keeps the old content in place until the new
 * content is complete.
 */
#include "platform/foundation/Posix.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "platform/foundation/FileManager.hpp"

namespace fs = std::filesystem;

namespace platform {

std::error_code lastSystemError() {
    return {errno, std::generic_category()};
}

FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}

// Closes the descriptor held so far before taking the other's. Without the self-check, a self-move
// would close the descriptor and leave the object empty.
FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.release();
    }
    return *this;
}

FileDescriptor::~FileDescriptor() {
    close();
}

int FileDescriptor::release() noexcept {
    return std::exchange(fd_, -1);
}

std::error_code FileDescriptor::close() noexcept {
    // An empty object answers success, so the destructor may run after a move, a release or an
    // explicit close.
    if (fd_ < 0) return {};
    // The descriptor is gone after close() whatever it answers, even EINTR: never close twice.
    const int result = ::close(std::exchange(fd_, -1));
    return result == 0 ? std::error_code() : lastSystemError();
}

std::error_code writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return lastSystemError();
        }
        // A write may take fewer bytes than offered: with 10 offered and 4 written, the next turn
        // offers the remaining 6.
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return {};
}

std::error_code readFile(const fs::path& file, std::size_t limit, std::string& bytes) {
    bytes.clear();
    // Non-blocking, so that a FIFO at the path cannot hold the caller at the open.
    const FileDescriptor in(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!in.valid()) return lastSystemError();
    struct stat status {};
    if (::fstat(in.get(), &status) != 0) return lastSystemError();
    if (S_ISDIR(status.st_mode)) return std::make_error_code(std::errc::is_a_directory);
    if (!S_ISREG(status.st_mode)) return std::make_error_code(std::errc::invalid_argument);
    std::string content;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t count = ::read(in.get(), buffer, sizeof buffer);
        if (count == 0) break;
        if (count < 0) {
            if (errno == EINTR) continue;
            return lastSystemError();
        }
        // Counts the bytes really read, so a file that grows meanwhile is caught too. With a limit
        // of 100, 90 held and 20 more read make 110 and fail; exactly 100 passes.
        if (content.size() + static_cast<size_t>(count) > limit) {
            return std::make_error_code(std::errc::file_too_large);
        }
        content.append(buffer, static_cast<size_t>(count));
    }
    // Handed over only at the end of the file, so an error midway leaves the caller's string
    // empty.
    bytes = std::move(content);
    return {};
}

namespace {

std::error_code syncPath(const fs::path& path, int flags) {
    const FileDescriptor item(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | flags));
    if (!item.valid()) return lastSystemError();
    return ::fsync(item.get()) == 0 ? std::error_code() : lastSystemError();
}

}  // namespace

std::error_code syncFolder(const fs::path& folder) {
    return syncPath(folder, O_DIRECTORY);
}

std::error_code syncTree(const fs::path& root) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        // Looks at the entry itself, so a symbolic link matches neither branch below and is passed
        // over.
        const fs::file_status status = it->symlink_status(ec);
        if (ec) return ec;
        if (fs::is_regular_file(status)) {
            ec = syncPath(it->path(), 0);
        } else if (fs::is_directory(status)) {
            ec = syncFolder(it->path());
        }
    }
    return ec ? ec : syncFolder(root);
}

ErrorPtr replaceFile(const fs::path& file, std::string_view bytes) {
    // In the same folder, hence normally on the same file system, which rename needs. For "a.txt"
    // the template is ".a.txt.XXXXXX", and mkostemp overwrites the X's in this string with the
    // name it chose.
    std::string temporary =
        (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
    FileDescriptor out(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!out.valid()) {
        // Taken before the message is built, whose allocation may change errno.
        const std::error_code cause = lastSystemError();
        return systemError(cause, "Could not create a file beside " + quoted(file));
    }
    std::error_code cause = writeAll(out.get(), bytes);
    if (!cause && ::fsync(out.get()) != 0) cause = lastSystemError();
    // Closes even after a failed write, but keeps the earlier cause. It comes before the rename so
    // that an error reported only at close leaves the old file standing.
    if (const std::error_code closed = out.close(); !cause) cause = closed;
    if (!cause && ::rename(temporary.c_str(), file.c_str()) != 0) cause = lastSystemError();
    if (cause) {
        ::unlink(temporary.c_str());
        return systemError(cause, "Could not save " + quoted(file));
    }
    // Makes the rename itself durable; the new content is complete either way.
    (void)syncFolder(file.parent_path());
    return nullptr;
}

std::error_code waitForExit(pid_t pid, int& status) {
    int raw = 0;
    while (::waitpid(pid, &raw, 0) < 0) {
        if (errno != EINTR) return lastSystemError();
    }
    // A child ended by signal 9 gives 137, one that exits with 3 gives 3. When the wait fails,
    // status is not touched.
    status = WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : WEXITSTATUS(raw);
    return {};
}

}  // namespace platform
