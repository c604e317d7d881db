#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Error.hpp"

namespace platform {

// The saved preferences of one user and application: a property list of typed values in one file.
// Every read takes the file as it is on disk now; a file that cannot be read counts as empty.
// Every write locks the store, re-reads it, and replaces the file whole (temporary file, flush,
// rename), so a crash or a full disk leaves the earlier file, and concurrent writers from any
// thread or process keep each other's keys. A write that fails leaves the store as it was and
// answers the error; callers that may go on without the value ignore it.
class UserDefaults {
public:
    // The store of the current user for the running application, worked out anew at each call
    // from the home folder and the main bundle's identifier (the executable's name without one):
    // ~/Library/Preferences/<id>.plist on macOS, ${XDG_CONFIG_HOME:-~/.config}/<id>.plist here.
    static UserDefaults standard();

    explicit UserDefaults(std::filesystem::path file);

    const std::filesystem::path& file() const { return file_; }

    // Each getter answers none when the key is missing or holds a value of another kind.
    std::optional<std::string> data(const std::string& key) const;
    std::optional<std::string> string(const std::string& key) const;

    ErrorPtr setData(const std::string& key, std::string_view bytes);
    ErrorPtr setString(const std::string& key, const std::string& text);

private:
    std::filesystem::path file_;
};

}  // namespace platform
