#pragma once

#include <filesystem>

#include "platform/foundation/Posix.hpp"

namespace platform {

// An exclusive lock on a file (flock), held from construction until the object goes. The kernel
// drops it when the process ends, however it ends, so a run that died never keeps others out.
class FileLock {
public:
    // Opens the file, making it when missing, and waits for as long as another holds the lock.
    // Throws an ErrorException when the file cannot be opened or locked.
    explicit FileLock(const std::filesystem::path& file);

private:
    // Closing the only descriptor of the open file releases the lock.
    FileDescriptor descriptor_;
};

}  // namespace platform
