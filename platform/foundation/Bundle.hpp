#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/PropertyList.hpp"

namespace platform {

// An application bundle: <path>/Contents/{MacOS,Info.plist,Resources}. An executable that does not
// lie in that layout gets its own folder as its bundle, holding its resources and no Info.plist.
class Bundle {
public:
    // The bundle of the running executable, found once from the executable's path.
    static const Bundle& main();

    explicit Bundle(std::filesystem::path path);

    // <resources>/<name>.<extension> when such a file exists.
    std::optional<std::filesystem::path> urlForResource(const std::string& name,
                                                        const std::string& extension) const;

    // A text value of Info.plist; none when the file or the key is missing or not a text. The
    // file is read once, when the first value is asked for, and its copies share what it read.
    std::optional<std::string> infoValue(const std::string& key) const;

    // The bundle that holds an executable at this path.
    static Bundle containing(const std::filesystem::path& executable);

private:
    std::filesystem::path resourcesPath() const;
    std::filesystem::path infoPlistPath() const;

    struct Info {
        std::once_flag read;
        PlistNode dictionary;  // none when Info.plist holds no dictionary
    };

    std::filesystem::path path_;
    bool layout_;  // Contents/... rather than a plain folder
    std::shared_ptr<Info> info_;
};

}  // namespace platform
