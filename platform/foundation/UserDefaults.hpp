#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Error.hpp"
#include "platform/foundation/PropertyList.hpp"

namespace platform {

// The saved preferences of one user and application: a property list of typed values in one file.
// Like the platform's own defaults, a store holds the values of the current run in memory: it reads
// its file once, on first use, and answers every read from memory, so a value set is read back in
// the same run whatever the disk did; only synchronize() takes in what others wrote since. Writing
// to disk is best effort: a write takes the store's lock, re-reads the file under it so that other
// processes' keys stay, and replaces the file whole (temporary file, flush, rename), so a crash or
// a full disk leaves the earlier file. It writes only a file that the next read takes in as the
// values it holds (encodePropertyList), and fails rather than write another. A file that is there
// but cannot be read is never replaced; one that holds no property list may be. Safe to use from
// any thread.
class UserDefaults {
public:
    // The store of the current user for the running application, one for the process: its file
    // is worked out at each call from the home folder and the main bundle's identifier (the
    // executable's name without one), ~/Library/Preferences/<id>.plist on macOS,
    // ${XDG_CONFIG_HOME:-~/.config}/<id>.plist here, and each file has its store.
    static UserDefaults& standard();

    explicit UserDefaults(std::filesystem::path file);
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // Each getter answers none when the key is missing or holds a value of another kind.
    std::optional<std::string> data(const std::string& key) const;
    std::optional<std::string> string(const std::string& key) const;

    // The value is kept for the run in any case; the error is the disk write's, when it failed.
    ErrorPtr setData(const std::string& key, std::string_view bytes);
    ErrorPtr setString(const std::string& key, const std::string& text);

    // When another process has put a new file in place since the store read its own, reads it
    // again; the values set in this run stay over what it holds. A file that cannot be read
    // leaves the values as they were.
    void synchronize();

private:
    // What tells one file at the path from another: a write puts a new one in place.
    struct Version {
        bool operator==(const Version&) const = default;
        unsigned long long device = 0, inode = 0;
        long long size = -1, seconds = 0, nanoseconds = 0;
    };
    static Version versionOf(const std::filesystem::path& file);

    // The dictionary read, with this run's values in it; mutex_ held.
    plist_t values() const;
    ErrorPtr set(const std::string& key, PlistNode value);

    const std::filesystem::path file_;
    mutable std::mutex mutex_;
    mutable PlistNode values_;                    // none until first use
    mutable Version read_;                        // of the file that values_ was read from
    std::map<std::string, PlistNode> ownValues_;  // set in this run
    // One write to disk at a time from this store, so that they reach the file in order.
    std::mutex writing_;
};

}  // namespace platform
