#pragma once

#include <plist/plist.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "platform/foundation/PropertyListBounds.hpp"
#include "platform/foundation/PropertyListTree.hpp"

namespace platform {

// What a property-list file holds.
struct PropertyListFile {
    // Set when something stands at the path but could not be read (no permission, an I/O error,
    // a folder or anything but a file, more than kPropertyListSizeLimit bytes); a missing file is
    // no error.
    std::error_code readError;
    // None when the file is missing or unreadable, or holds no XML or binary property list within
    // the bounds of PropertyListBounds.hpp (XML as libplist reads it: up to the end of its top
    // value, after a byte-order mark where one stands first).
    PlistNode root;
};

PropertyListFile readPropertyListFile(const std::filesystem::path& file);

// The bytes of a file that the next read takes in as this same tree (sameTree): the binary form,
// or XML where binary would change a value (it writes text as UTF-16, stopping at bytes that are
// no UTF-8, and reads ASCII text only up to a NUL) or would take long to write. The error, and no
// bytes, where neither form does: file_too_large where XML would be outside the bounds,
// illegal_byte_sequence where it too would change a value (XML reads no NUL in a key, and nothing
// but NULs after the first NUL in text).
std::error_code encodePropertyList(plist_t root, std::string& bytes);

// The text of a string node, none for any other kind of node.
std::optional<std::string> stringValue(plist_t node);
// The bytes of a data node, none for any other kind of node.
std::optional<std::string> dataValue(plist_t node);

}  // namespace platform
