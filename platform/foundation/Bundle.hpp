#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// An application bundle: <path>/Contents/{MacOS,Info.plist,Resources}. An executable that does not
// lie in that layout gets its own folder as its bundle, holding its resources and no Info.plist.
class Bundle {
public:
    // The bundle of the running executable, found once from the executable's path.
    static const Bundle& main();

    explicit Bundle(std::filesystem::path path);

    const std::filesystem::path& bundlePath() const { return path_; }
    std::filesystem::path resourcesPath() const;
    std::filesystem::path infoPlistPath() const;

    // <resources>/<name>.<extension> when such a file exists.
    std::optional<std::filesystem::path> urlForResource(const std::string& name,
                                                        const std::string& extension) const;

    // A text value of Info.plist; none when the file or the key is missing or not a text.
    std::optional<std::string> infoValue(const std::string& key) const;

    // The bundle that holds an executable at this path.
    static Bundle containing(const std::filesystem::path& executable);

private:
    std::filesystem::path path_;
    bool layout_;  // Contents/... rather than a plain folder
};

}  // namespace platform
