#include "platform/foundation/FileLock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/foundation/Error.hpp"
#include "platform/foundation/FileManager.hpp"

namespace platform {

namespace {

[[noreturn]] void raiseErrno(int number, const std::string& action) {
    raise(systemError(std::error_code(number, std::generic_category()), action));
}

}  // namespace

FileLock::FileLock(const std::filesystem::path& file) {
    // Close-on-exec: a child that inherited the descriptor would hold the lock for as long as it
    // runs, and the launcher outlives us.
    do {
        descriptor_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    } while (descriptor_ < 0 && errno == EINTR);
    if (descriptor_ < 0) raiseErrno(errno, "Could not open the lock file " + quoted(file));
    while (::flock(descriptor_, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        const int number = errno;
        ::close(descriptor_);
        raiseErrno(number, "Could not lock " + quoted(file));
    }
}

FileLock::~FileLock() {
    // Closing the only descriptor of the open file releases the lock.
    ::close(descriptor_);
}

}  // namespace platform
