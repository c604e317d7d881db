#include "platform/foundation/FileLock.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "platform/foundation/Error.hpp"
#include "platform/foundation/FileManager.hpp"

namespace platform {

FileLock::FileLock(const std::filesystem::path& file) {
    // Close-on-exec: a child that inherited the descriptor would hold the lock for as long as it
    // runs, and the launcher outlives us.
    do {
        descriptor_ = FileDescriptor(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    } while (!descriptor_.valid() && errno == EINTR);
    if (!descriptor_.valid()) {
        raise(systemError(lastSystemError(), "Could not open the lock file " + quoted(file)));
    }
    while (::flock(descriptor_.get(), LOCK_EX) != 0) {
        if (errno != EINTR) raise(systemError(lastSystemError(), "Could not lock " + quoted(file)));
    }
}

}  // namespace platform
