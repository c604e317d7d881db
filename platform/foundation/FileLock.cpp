#include "platform/foundation/FileLock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

namespace platform {

namespace {

// Never through a link, so that nothing is made outside the folder through one planted there;
// non-blocking, so that a FIFO at the path cannot hold the open; close-on-exec, because a child
// that inherited the descriptor would hold the lock for as long as it runs.
constexpr int kOpenFlags = O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

int openRetrying(const std::filesystem::path& file, int access) {
    int fd = -1;
    do {
        fd = ::open(file.c_str(), access | kOpenFlags, 0644);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

FileLock::FileLock(const std::filesystem::path& file) {
    int fd = openRetrying(file, O_RDWR);
    // A lock file that is not ours to write still takes a lock where the file system allows it
    // (some network file systems want write access for it).
    if (fd < 0 && (errno == EACCES || errno == EROFS)) fd = openRetrying(file, O_RDONLY);
    FileDescriptor opened(fd);
    if (!opened.valid()) return;
    struct stat status {};
    if (::fstat(opened.get(), &status) != 0 || !S_ISREG(status.st_mode)) return;
    int locked = 0;
    do {
        locked = ::flock(opened.get(), LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked == 0) descriptor_ = std::move(opened);
}

}  // namespace platform
