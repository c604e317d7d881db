#include "platform/foundation/FileManager.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace fs = std::filesystem;

namespace platform {

const FileManager& FileManager::defaultManager() {
    static const FileManager manager;
    return manager;
}

fs::path FileManager::homeDirectoryForCurrentUser() const {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return fs::path(home).lexically_normal();
    }
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr) {
        return fs::path(found->pw_dir);
    }
    return fs::path("/");
}

bool FileManager::fileExists(const fs::path& path) const {
    std::error_code ec;
    return fs::exists(path, ec);
}

ErrorPtr FileManager::createDirectory(const fs::path& folder,
                                      bool withIntermediateDirectories) const {
    std::error_code ec;
    if (withIntermediateDirectories) {
        fs::create_directories(folder, ec);
    } else {
        fs::create_directory(folder, ec);
    }
    if (!ec && !fs::is_directory(folder, ec)) {
        ec = std::make_error_code(std::errc::file_exists);
    }
    return ec ? systemError(ec, "Could not create the folder " + quoted(folder)) : nullptr;
}

ErrorPtr FileManager::copyItem(const fs::path& from, const fs::path& to) const {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(to, ec))) {
        ec = std::make_error_code(std::errc::file_exists);
    } else {
        fs::copy(from, to, fs::copy_options::recursive, ec);
    }
    return ec ? systemError(ec, "Could not copy " + quoted(from) + " to " + quoted(to)) : nullptr;
}

ErrorPtr FileManager::removeItem(const fs::path& path) const {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec))) {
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
