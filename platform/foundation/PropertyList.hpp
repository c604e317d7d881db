#pragma once

#include <plist/plist.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace platform {

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
// Owns a property-list node and everything below it.
using PlistNode = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistFree>;

// Reads an XML or binary property list; none when the file is missing, cannot be read, is larger
// than a property list of ours can be, or is no property list.
PlistNode readPropertyListFile(const std::filesystem::path& file);

// The text of a string node, none for any other kind of node.
std::optional<std::string> stringValue(plist_t node);

}  // namespace platform
