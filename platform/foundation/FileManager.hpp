#pragma once

#include <filesystem>

#include "platform/foundation/Error.hpp"

namespace platform {

// The process's file manager. Operations that can fail answer the error, or none on success.
class FileManager {
public:
    // Made once, on first use, under a thread-safe initialisation.
    static const FileManager& defaultManager();

    // HOME, else the password database's folder for the user; made absolute against the working
    // folder, and asked anew at every call.
    std::filesystem::path homeDirectoryForCurrentUser() const;

    // True when any item (a file, a folder, ...) exists at the path, a link followed; never an
    // error.
    bool fileExists(const std::filesystem::path& path) const;

    // True when anything stands at the path itself: a link counts, whatever it points at, a
    // dangling one too; never an error.
    bool itemExists(const std::filesystem::path& path) const;

    // Succeeds when the folder was made or already exists as a folder.
    [[nodiscard]] ErrorPtr createDirectory(const std::filesystem::path& folder,
                                           bool withIntermediateDirectories) const;

    // Copies one regular file. Never overwrites: an item at the destination, a link too, is an
    // error. A copy that fails is removed.
    [[nodiscard]] ErrorPtr copyItem(const std::filesystem::path& from,
                                    const std::filesystem::path& to) const;

    // Removes a file, or a folder with everything in it; a link goes itself, never what it
    // points at.
    [[nodiscard]] ErrorPtr removeItem(const std::filesystem::path& path) const;
};

// “path”, as the error texts quote paths.
std::string quoted(const std::filesystem::path& path);

}  // namespace platform
