#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/foundation/Error.hpp"

namespace platform {

// errno of the system call that has just failed.
std::error_code lastSystemError();

// Owns an open file descriptor and closes it when it goes.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept;
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    ~FileDescriptor();

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    // Gives the descriptor up without closing it.
    int release() noexcept;
    // Closes now. Some file systems report a failed write only here, so a writer checks it.
    std::error_code close() noexcept;

private:
    int fd_ = -1;
};

// Writes all of `bytes`, going on after short writes and interruptions.
std::error_code writeAll(int fd, std::string_view bytes);

// The whole content of a regular file of at most `limit` bytes. Anything else (a folder, a larger
// file, a read error) is an error, and `bytes` is left empty.
std::error_code readFile(const std::filesystem::path& file, std::size_t limit, std::string& bytes);

// Makes the entries of a folder durable: a file renamed into it or out of it.
std::error_code syncFolder(const std::filesystem::path& folder);

// Makes every file and folder under `root`, and `root` itself, durable; symbolic links are not
// followed.
std::error_code syncTree(const std::filesystem::path& root);

// Puts `bytes` in place of `file` in one step: written to a new file beside it, flushed, renamed
// over it, and the rename flushed. On failure `file` is as it was and the new file is removed.
ErrorPtr replaceFile(const std::filesystem::path& file, std::string_view bytes);

// Waits for a child of this process to end, through interruptions, and gives its exit status, or
// 128 + the number of the signal that ended it. The error when the wait itself fails (no such
// child, or it was reaped elsewhere).
std::error_code waitForExit(pid_t pid, int& status);

}  // namespace platform
