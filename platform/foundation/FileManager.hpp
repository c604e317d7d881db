#pragma once

#include <filesystem>

#include "platform/foundation/Error.hpp"

namespace platform {

// The process's file manager. Operations that can fail answer the error, or none on success.
class FileManager {
public:
    // Made once, on first use, under a thread-safe initialisation.
    static const FileManager& defaultManager();

    // HOME, else the password database; asked anew at every call.
    std::filesystem::path homeDirectoryForCurrentUser() const;

    // True when any item (a file, a folder, ...) exists at the path; never an error.
    bool fileExists(const std::filesystem::path& path) const;

    // Succeeds when the folder was made or already exists as a folder.
    [[nodiscard]] ErrorPtr createDirectory(const std::filesystem::path& folder,
                                           bool withIntermediateDirectories) const;

    // Never overwrites: an item at the destination is an error.
    [[nodiscard]] ErrorPtr copyItem(const std::filesystem::path& from,
                                    const std::filesystem::path& to) const;

    // Removes a file, or a folder with everything in it.
    [[nodiscard]] ErrorPtr removeItem(const std::filesystem::path& path) const;
};

// “path”, as the error texts quote paths.
std::string quoted(const std::filesystem::path& path);

}  // namespace platform
