#include "platform/foundation/UserDefaults.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <utility>

#include "platform/foundation/Bundle.hpp"
#include "platform/foundation/FileLock.hpp"
#include "platform/foundation/FileManager.hpp"
#include "platform/foundation/Posix.hpp"

namespace fs = std::filesystem;

namespace platform {

namespace {

std::string executableName() {
#if defined(__APPLE__)
    return getprogname();
#else
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).filename().string();
#endif
}

fs::path standardFile() {
    const fs::path home = FileManager::defaultManager().homeDirectoryForCurrentUser();
    std::string identifier = Bundle::main().infoValue("CFBundleIdentifier").value_or("");
    if (identifier.empty()) identifier = executableName();
#if defined(__APPLE__)
    const fs::path folder = home / "Library" / "Preferences";
#else
    // A relative XDG_CONFIG_HOME is to be ignored.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const fs::path folder =
        config != nullptr && fs::path(config).is_absolute() ? fs::path(config) : home / ".config";
#endif
    return folder / (identifier + ".plist");
}

// The store's dictionary as the file holds it: an empty one when the file is missing, cannot be
// read, or holds no dictionary.
PropertyListFile readDictionary(const fs::path& file) {
    PropertyListFile read = readPropertyListFile(file);
    if (!read.root || plist_get_node_type(read.root.get()) != PLIST_DICT) {
        read.root.reset(plist_new_dict());
    }
    return read;
}

// Sets one key in the file under the store's lock, keeping every other key as it is on disk now.
ErrorPtr writeToFile(const fs::path& file, const std::string& key, PlistNode value) {
    if (ErrorPtr error = FileManager::defaultManager().createDirectory(file.parent_path(), true)) {
        return error;
    }
    // Writers take turns on a lock file beside the store, which the rename never replaces.
    const FileLock lock(file.string() + ".lock");
    const PropertyListFile disk = readDictionary(file);
    // Replacing a file that could not be read would lose the user's other keys.
    if (disk.readError) return systemError(disk.readError, "Could not read " + quoted(file));
    plist_dict_set_item(disk.root.get(), key.c_str(), value.release());
    std::string encoded;
    if (const std::error_code refused = encodePropertyList(disk.root.get(), encoded)) {
        const std::string action = "Could not save " + quoted(file);
        if (refused == std::errc::file_too_large) {
            return systemError(refused,
                               action + ", which would hold more than a settings file may (" +
                                   std::to_string(kPropertyListSizeLimit >> 20) + " MiB, " +
                                   std::to_string(kPropertyListDepthLimit) + " levels, " +
                                   std::to_string(kPropertyListValueLimit) + " values, " +
                                   std::to_string(kPropertyListKeyLimit) + " keys)");
        }
        return systemError(refused, action + ", in which a value would not read back as it is");
    }
    return replaceFile(file, encoded);
}

}  // namespace

UserDefaults& UserDefaults::standard() {
    const fs::path file = standardFile();
    static std::mutex mutex;
    // Never destroyed: a thread may still use its store while the process exits.
    static auto& stores = *new std::map<fs::path, std::unique_ptr<UserDefaults>>();
    const std::lock_guard lock(mutex);
    std::unique_ptr<UserDefaults>& store = stores[file];
    if (!store) store = std::make_unique<UserDefaults>(file);
    return *store;
}

UserDefaults::UserDefaults(fs::path file) : file_(std::move(file)) {}

UserDefaults::Version UserDefaults::versionOf(const fs::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) return {};
#if defined(__APPLE__)
    const timespec modified = status.st_mtimespec;
#else
    const timespec modified = status.st_mtim;
#endif
    return {status.st_dev, status.st_ino, status.st_size, modified.tv_sec, modified.tv_nsec};
}

plist_t UserDefaults::values() const {
    if (!values_) {
        // Taken first: a file put in place meanwhile is then read again by synchronize().
        read_ = versionOf(file_);
        values_ = readDictionary(file_).root;
    }
    return values_.get();
}

void UserDefaults::synchronize() {
    const std::lock_guard lock(mutex_);
    if (!values_) return;
    const Version now = versionOf(file_);
    if (now == read_) return;
    PropertyListFile read = readDictionary(file_);
    if (read.readError) return;
    read_ = now;
    for (const auto& [key, value] : ownValues_) {
        plist_dict_set_item(read.root.get(), key.c_str(), plist_copy(value.get()));
    }
    values_ = std::move(read.root);
}

std::optional<std::string> UserDefaults::data(const std::string& key) const {
    const std::lock_guard lock(mutex_);
    return dataValue(plist_dict_get_item(values(), key.c_str()));
}

std::optional<std::string> UserDefaults::string(const std::string& key) const {
    const std::lock_guard lock(mutex_);
    return stringValue(plist_dict_get_item(values(), key.c_str()));
}

ErrorPtr UserDefaults::setData(const std::string& key, std::string_view bytes) {
    return set(key, PlistNode(plist_new_data(bytes.data(), bytes.size())));
}

ErrorPtr UserDefaults::setString(const std::string& key, const std::string& text) {
    return set(key, PlistNode(plist_new_string(text.c_str())));
}

ErrorPtr UserDefaults::set(const std::string& key, PlistNode value) {
    const std::lock_guard writing(writing_);
    {
        const std::lock_guard lock(mutex_);
        plist_dict_set_item(values(), key.c_str(), plist_copy(value.get()));
        ownValues_[key] = PlistNode(plist_copy(value.get()));
    }
    return writeToFile(file_, key, std::move(value));
}

}  // namespace platform
