#include "platform/foundation/PropertyList.hpp"

#include <cstdlib>

#include "platform/foundation/Posix.hpp"

namespace platform {

namespace {

// Preferences and Info.plist files hold a few short values; anything larger is no file of ours.
constexpr std::size_t kPropertyListLimit = 16 << 20;

}  // namespace

PlistNode readPropertyListFile(const std::filesystem::path& file) {
    std::string bytes;
    if (readFile(file, kPropertyListLimit, bytes) || bytes.empty()) return nullptr;
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    return PlistNode(root);
}

std::optional<std::string> stringValue(plist_t node) {
    if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
    char* text = nullptr;
    plist_get_string_val(node, &text);
    if (text == nullptr) return std::nullopt;
    std::string value(text);
    std::free(text);
    return value;
}

}  // namespace platform
