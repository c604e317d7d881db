/*
 * Works out from an executable's path where its resources and Info.plist lie, and looks things up
 * there. The layout is decided once, in containing(), and the path methods follow it. Info.plist
 * is read on the first infoValue() call into a structure that copies of the bundle share.
 */
#include "platform/foundation/Bundle.hpp"

#include <utility>

#if defined(__APPLE__)
#include <mach-o/dyld.h>

#include <vector>
#endif

namespace fs = std::filesystem;

namespace platform {

namespace {

fs::path runningExecutable() {
#if defined(__APPLE__)
    // The first call has no room to write and only reports the size needed; the second fills the
    // buffer.
    uint32_t size = 0;
    _NSGetExecutablePath(nullptr, &size);
    std::vector<char> buffer(size + 1);
    if (_NSGetExecutablePath(buffer.data(), &size) != 0) return {};
    std::error_code ec;
    fs::path resolved = fs::canonical(buffer.data(), ec);
    return ec ? fs::path(buffer.data()) : resolved;
#else
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec);
#endif
}

}  // namespace

const Bundle& Bundle::main() {
    // A function-local static is initialised once, even when several threads arrive together.
    static const Bundle bundle = containing(runningExecutable());
    return bundle;
}

Bundle Bundle::containing(const fs::path& executable) {
    const fs::path folder = executable.parent_path();
    // For example, /a/X.app/Contents/MacOS/run gives the bundle /a/X.app, while /opt/x/run gives
    // the plain folder /opt/x.
    if (folder.filename() == "MacOS" && folder.parent_path().filename() == "Contents") {
        return Bundle(folder.parent_path().parent_path());
    }
    Bundle plain(folder);
    plain.layout_ = false;
    return plain;
}

Bundle::Bundle(fs::path path)
    : path_(std::move(path)), layout_(true), info_(std::make_shared<Info>()) {}

fs::path Bundle::resourcesPath() const {
    return layout_ ? path_ / "Contents" / "Resources" : path_;
}

fs::path Bundle::infoPlistPath() const {
    return path_ / "Contents" / "Info.plist";
}

std::optional<fs::path> Bundle::urlForResource(const std::string& name,
                                               const std::string& extension) const {
    // With an empty extension the name is used as it stands, without a trailing dot.
    const fs::path file = resourcesPath() / (extension.empty() ? name : name + "." + extension);
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return std::nullopt;
    return file;
}

std::optional<std::string> Bundle::infoValue(const std::string& key) const {
    if (!layout_) return std::nullopt;
    // The flag lies in the shared Info, so one read serves all copies. A file without a dictionary
    // is not read again.
    std::call_once(info_->read, [this] {
        PlistNode info = readPropertyListFile(infoPlistPath()).root;
        if (info && plist_get_node_type(info.get()) == PLIST_DICT)
            info_->dictionary = std::move(info);
    });
    // Lookups only read the tree, so threads may ask at once.
    return stringValue(plist_dict_get_item(info_->dictionary.get(), key.c_str()));
}

}  // namespace platform
