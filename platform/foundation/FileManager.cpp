/*
 * Wraps file system operations so that failures come back as error values naming the paths, with
 * null for success. Questions about existence answer only yes or no. The public methods lean on
 * two helpers: absoluteFolder for the home directory and copyFile for copying. The manager holds
 * no state, so one shared instance serves all callers.
 */
#include "platform/foundation/FileManager.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/foundation/Posix.hpp"

namespace fs = std::filesystem;

namespace platform {

namespace {

// The folder as an absolute path: a child that starts in another folder resolves the paths built
// from it the same way. None when there is no folder or no working folder to resolve it against.
std::optional<fs::path> absoluteFolder(const char* folder) {
    // An empty value counts as missing, so an empty HOME falls through to the password database.
    if (folder == nullptr || *folder == '\0') return std::nullopt;
    std::error_code ec;
    const fs::path absolute = fs::absolute(folder, ec);
    if (ec) return std::nullopt;
    return absolute.lexically_normal();
}

// Copies one regular file to a path where nothing stands yet. The type is checked on the open
// descriptor, so it is that of the very file being read.
std::error_code copyFile(const fs::path& from, const fs::path& to) {
    const FileDescriptor in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.valid()) return lastSystemError();
    struct stat status {};
    if (::fstat(in.get(), &status) != 0) return lastSystemError();
    if (S_ISDIR(status.st_mode)) return std::make_error_code(std::errc::is_a_directory);
    if (!S_ISREG(status.st_mode)) return std::make_error_code(std::errc::invalid_argument);
    // O_EXCL also refuses a link at the destination, one whose target is missing too.
    FileDescriptor out(
        ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, status.st_mode & 0777));
    // Returning here keeps the unlink below away from an item that was already at the destination.
    if (!out.valid()) return lastSystemError();
    std::error_code cause;
    char buffer[1 << 16];
    while (!cause) {
        const ssize_t count = ::read(in.get(), buffer, sizeof buffer);
        if (count == 0) break;
        if (count < 0) {
            if (errno != EINTR) cause = lastSystemError();
            continue;
        }
        cause = writeAll(out.get(), std::string_view(buffer, static_cast<size_t>(count)));
    }
    // A write error may show only at close, so its result counts too, but an earlier cause is
    // kept.
    if (const std::error_code closed = out.close(); !cause) cause = closed;
    // Part of a copy never passes for the whole.
    if (cause) ::unlink(to.c_str());
    return cause;
}

}  // namespace

const FileManager& FileManager::defaultManager() {
    static const FileManager manager;
    return manager;
}

// Tries HOME, then the user's password entry, then settles for the root folder, so the answer is
// always absolute.
fs::path FileManager::homeDirectoryForCurrentUser() const {
    if (auto home = absoluteFolder(std::getenv("HOME"))) return *home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when it has no fixed limit; 16384 bytes are used then.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A result of 0 with found still null means that the user has no entry. The entry's strings
    // lie in buffer, which must outlive their use.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr) {
        if (auto home = absoluteFolder(found->pw_dir)) return *home;
    }
    return fs::path("/");
}

// Follows links, so a dangling link counts as missing here, while itemExists() sees the link
// itself.
bool FileManager::fileExists(const fs::path& path) const {
    std::error_code ec;
    return fs::exists(path, ec);
}

bool FileManager::itemExists(const fs::path& path) const {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

ErrorPtr FileManager::createDirectory(const fs::path& folder,
                                      bool withIntermediateDirectories) const {
    std::error_code ec;
    if (withIntermediateDirectories) {
        fs::create_directories(folder, ec);
    } else {
        fs::create_directory(folder, ec);
    }
    // A folder that already exists is success; anything else at the path becomes a file_exists
    // error.
    if (!ec && !fs::is_directory(folder, ec)) {
        ec = std::make_error_code(std::errc::file_exists);
    }
    return ec ? systemError(ec, "Could not create the folder " + quoted(folder)) : nullptr;
}

ErrorPtr FileManager::copyItem(const fs::path& from, const fs::path& to) const {
    const std::error_code cause = copyFile(from, to);
    return cause ? systemError(cause, "Could not copy " + quoted(from) + " to " + quoted(to))
                 : nullptr;
}

ErrorPtr FileManager::removeItem(const fs::path& path) const {
    std::error_code ec;
    // remove_all treats a missing path as success, so it is tested for here and reported. A link
    // is removed itself, not its target.
    if (!itemExists(path)) {
        ec = std::make_error_code(std::errc::no_such_file_or_directory);
    } else {
        fs::remove_all(path, ec);
    }
    return ec ? systemError(ec, "Could not remove " + quoted(path)) : nullptr;
}

std::string quoted(const fs::path& path) {
    return "“" + path.string() + "”";
}

}  // namespace platform
