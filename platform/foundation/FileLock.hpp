#pragma once

#include <filesystem>

#include "platform/foundation/Posix.hpp"

namespace platform {

// An exclusive lock on a file (flock), held from construction until the object goes, where it can
// be had. The kernel drops it when the process ends, however it ends, so a run that died never
// keeps others out. A lock of ours only keeps two runs from working at once; where none can be had
// (a folder, a link or anything but a file at the path, no right to make or open the file, a file
// system without flock) the holder goes on without one rather than stop.
class FileLock {
public:
    // Opens the file, making it when missing, never through a link, and waits for as long as
    // another holds the lock.
    explicit FileLock(const std::filesystem::path& file);

private:
    // Closing the only descriptor of the open file releases the lock.
    FileDescriptor descriptor_;
};

}  // namespace platform
