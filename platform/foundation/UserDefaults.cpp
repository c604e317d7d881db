#include "platform/foundation/UserDefaults.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <utility>

#include "platform/foundation/Bundle.hpp"
#include "platform/foundation/FileManager.hpp"
#include "platform/foundation/Posix.hpp"
#include "platform/foundation/PropertyList.hpp"

namespace fs = std::filesystem;

namespace platform {

namespace {

struct XmlFree {
    void operator()(char* xml) const { plist_to_xml_free(xml); }
};

std::string executableName() {
#if defined(__APPLE__)
    return getprogname();
#else
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).filename().string();
#endif
}

// The store's dictionary as it is on disk; an empty one when the file is missing or unreadable.
PlistNode readDictionary(const fs::path& file) {
    PlistNode root = readPropertyListFile(file);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return PlistNode(plist_new_dict());
    return root;
}

// Sets one key of the store under its lock, keeping every other key as it is on disk now.
ErrorPtr store(const fs::path& file, const std::string& key, PlistNode value) {
    const fs::path folder = file.parent_path();
    if (ErrorPtr error = FileManager::defaultManager().createDirectory(folder, true)) return error;

    // Writers take turns on a lock file beside the store, which the rename never replaces.
    const fs::path lockPath = file.string() + ".lock";
    FileDescriptor lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lock.valid()) return systemError(lastSystemError(), "Could not open " + quoted(lockPath));
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            return systemError(lastSystemError(), "Could not lock " + quoted(lockPath));
        }
    }

    const PlistNode root = readDictionary(file);
    plist_dict_set_item(root.get(), key.c_str(), value.release());
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root.get(), &xml, &length);
    const std::unique_ptr<char, XmlFree> owned(xml);
    if (xml == nullptr) {
        return systemError(std::make_error_code(std::errc::invalid_argument),
                           "Could not write the preferences of " + quoted(file));
    }
    return replaceFile(file, std::string_view(xml, length));
}

}  // namespace

UserDefaults UserDefaults::standard() {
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
    return UserDefaults(folder / (identifier + ".plist"));
}

UserDefaults::UserDefaults(fs::path file) : file_(std::move(file)) {}

std::optional<std::string> UserDefaults::data(const std::string& key) const {
    const PlistNode root = readDictionary(file_);
    const plist_t item = plist_dict_get_item(root.get(), key.c_str());
    if (item == nullptr || plist_get_node_type(item) != PLIST_DATA) return std::nullopt;
    char* bytes = nullptr;
    uint64_t length = 0;
    plist_get_data_val(item, &bytes, &length);
    const std::unique_ptr<char, decltype(&std::free)> owned(bytes, &std::free);
    return bytes == nullptr ? std::string() : std::string(bytes, length);
}

std::optional<std::string> UserDefaults::string(const std::string& key) const {
    const PlistNode root = readDictionary(file_);
    return stringValue(plist_dict_get_item(root.get(), key.c_str()));
}

ErrorPtr UserDefaults::setData(const std::string& key, std::string_view bytes) {
    return store(file_, key, PlistNode(plist_new_data(bytes.data(), bytes.size())));
}

ErrorPtr UserDefaults::setString(const std::string& key, const std::string& text) {
    return store(file_, key, PlistNode(plist_new_string(text.c_str())));
}

}  // namespace platform
