#pragma once

#include <plist/plist.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace platform {

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
// Owns a property-list node and everything below it.
using PlistNode = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistFree>;

// Preferences and Info.plist files hold a few short values; anything larger is no file of ours.
// The bytes of text and data that a file's tree may hold are bounded alike: a binary property list
// may refer to one string or data object from many places, and libplist copies it into each.
inline constexpr std::size_t kPropertyListSizeLimit = 16 << 20;
// libplist walks a tree by recursion (freeing, copying and writing any, parsing a binary one, and
// freeing what an XML parse built when it fails), so a file that could nest deeper than this, far
// deeper than any real property list, is refused before libplist sees it.
inline constexpr std::size_t kPropertyListDepthLimit = 512;
// The values a file's tree may hold, keys among them. Copied into each place that refers to them,
// the objects of a binary file of a few hundred bytes could stand for billions of values.
inline constexpr std::size_t kPropertyListValueLimit = 1 << 18;

// What a property-list file holds.
struct PropertyListFile {
    // Set when something stands at the path but could not be read (no permission, an I/O error,
    // a folder or anything but a file, more than kPropertyListSizeLimit bytes); a missing file is
    // no error.
    std::error_code readError;
    // None when the file is missing or unreadable, or holds no XML or binary property list within
    // the bounds above (XML as libplist reads it: up to the end of its top value).
    PlistNode root;
};

PropertyListFile readPropertyListFile(const std::filesystem::path& file);

// The bytes of a file that holds the tree, in the binary form, or in XML where only that fits;
// none when neither is within the bounds above, so that nothing is written that would not be read.
std::optional<std::string> propertyListFile(plist_t root);

// The text of a string node, none for any other kind of node.
std::optional<std::string> stringValue(plist_t node);

}  // namespace platform
