#include "platform/foundation/PropertyList.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/foundation/Posix.hpp"

namespace platform {

namespace {

constexpr auto npos = std::string_view::npos;

// libplist skips text in double quotes (not in single ones) while it looks for the end of a tag or
// declaration. An inside with no '<' in it and its double quotes in pairs ends at its first '>'
// either way.
bool readsOneWay(std::string_view inside) {
    return inside.find('<') == npos && std::count(inside.begin(), inside.end(), '"') % 2 == 0;
}

// Goes through the markup of an XML property list the way libplist's parser does, building
// nothing: true when it cannot nest containers deeper than kPropertyListDepthLimit nor hold more
// than kPropertyListValueLimit values. Every open tag that might be a container's counts, and only
// a close tag that ends one for libplist (or stops its parse) takes a level off; markup that could
// be read in two ways is refused, so the count never falls below libplist's.
bool xmlWithinBounds(std::string_view text) {
    if (text.find('\0') != npos) return false;
    std::size_t depth = 0;
    std::size_t values = 0;
    for (std::size_t at = text.find('<'); at != npos; at = text.find('<', at)) {
        const std::string_view rest = text.substr(at);
        // Comments and character data end at the first end marker, for libplist too.
        if (rest.starts_with("<!--") || rest.starts_with("<![CDATA[")) {
            const bool comment = rest[2] == '-';
            const std::size_t end = text.find(comment ? "-->" : "]]>", at + (comment ? 4 : 9));
            if (end == npos) return false;
            at = end + 3;
            continue;
        }
        const bool declaration = rest.starts_with("<?");
        const bool doctype = rest.starts_with("<!DOCTYPE");
        if (rest.starts_with("<!") && !doctype) return false;
        const std::size_t end = declaration ? text.find("?>", at + 1) : text.find('>', at);
        if (end == npos) return false;
        const std::string_view inside = text.substr(at + 1, end - at - 1);
        if (!readsOneWay(inside) || (doctype && inside.find('[') != npos)) return false;
        at = end + (declaration ? 2 : 1);
        if (declaration || doctype) continue;

        const std::string_view name = inside.substr(0, inside.find_first_of(" \t\r\n"));
        if (name.find('"') != npos) return false;
        if (name.starts_with('/')) {
            if ((name == "/array" || name == "/dict") && depth > 0) --depth;
            continue;
        }
        if (++values > kPropertyListValueLimit) return false;
        const bool empty = inside.ends_with('/');
        if (!empty && (name.starts_with("array") || name.starts_with("dict")) &&
            ++depth > kPropertyListDepthLimit) {
            return false;
        }
    }
    return true;
}

// A big-endian unsigned number of 1, 2, 4 or 8 bytes.
uint64_t bigEndian(const unsigned char* bytes, std::size_t size) {
    uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value = value << 8 | bytes[i];
    return value;
}

bool isNumberSize(uint64_t size) {
    return size == 1 || size == 2 || size == 4 || size == 8;
}

// Follows the references of a binary property list from its root the way libplist's parser does,
// with a stack of its own: true when no path holds more than kPropertyListDepthLimit containers
// (a cycle has no end, so it never passes) and the tree that libplist would build holds at most
// kPropertyListValueLimit values. Anything out of place is refused.
bool binaryWithinBounds(std::string_view text) {
    constexpr std::size_t kHeader = 8, kTrailer = 32;
    if (text.size() < kHeader + kTrailer || !text.starts_with("bplist00")) return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* trailer = bytes + text.size() - kTrailer;
    const std::size_t offsetSize = trailer[6];
    const std::size_t referenceSize = trailer[7];
    const uint64_t objects = bigEndian(trailer + 8, 8);
    const uint64_t root = bigEndian(trailer + 16, 8);
    const uint64_t table = bigEndian(trailer + 24, 8);
    const uint64_t tableEnd = text.size() - kTrailer;
    if (!isNumberSize(offsetSize) || !isNumberSize(referenceSize) || objects == 0 ||
        root >= objects || table < kHeader || table > tableEnd ||
        objects > (tableEnd - table) / offsetSize) {
        return false;
    }

    struct Container {
        uint64_t references;  // where its references begin
        uint64_t count;       // how many references it holds
        uint64_t next;        // the next one to follow
    };
    std::vector<Container> path;
    std::size_t values = 0;
    // Counts the object and, for a container, goes down into it.
    const auto enter = [&](uint64_t index) {
        if (index >= objects || ++values > kPropertyListValueLimit) return false;
        const uint64_t at = bigEndian(bytes + table + index * offsetSize, offsetSize);
        if (at < kHeader || at >= table) return false;
        const unsigned type = bytes[at] >> 4;
        // Arrays, sets and dictionaries (keys, then values).
        if (type != 0xA && type != 0xC && type != 0xD) return true;
        uint64_t count = bytes[at] & 0xF;
        uint64_t references = at + 1;
        if (count == 0xF) {
            if (references >= table || bytes[references] >> 4 != 0x1) return false;
            const uint64_t size = uint64_t{1} << (bytes[references] & 0xF);
            if (!isNumberSize(size) || size > table - references - 1) return false;
            count = bigEndian(bytes + references + 1, size);
            references += 1 + size;
        }
        if (type == 0xD) {
            if (count > UINT64_MAX / 2) return false;
            count *= 2;
        }
        if (count > (table - references) / referenceSize) return false;
        if (path.size() == kPropertyListDepthLimit) return false;
        path.push_back({references, count, 0});
        return true;
    };
    if (!enter(root)) return false;
    while (!path.empty()) {
        Container& container = path.back();
        if (container.next == container.count) {
            path.pop_back();
            continue;
        }
        const uint64_t reference = bigEndian(
            bytes + container.references + container.next++ * referenceSize, referenceSize);
        if (!enter(reference)) return false;
    }
    return true;
}

PlistNode parsePropertyList(std::string_view bytes) {
    if (bytes.empty()) return nullptr;
    const auto length = static_cast<uint32_t>(bytes.size());
    plist_t root = nullptr;
    if (plist_is_binary(bytes.data(), length)) {
        if (binaryWithinBounds(bytes)) plist_from_bin(bytes.data(), length, &root);
    } else if (xmlWithinBounds(bytes)) {
        plist_from_xml(bytes.data(), length, &root);
    }
    return PlistNode(root);
}

}  // namespace

PropertyListFile readPropertyListFile(const std::filesystem::path& file) {
    std::string bytes;
    PropertyListFile result;
    if (const std::error_code error = readFile(file, kPropertyListSizeLimit, bytes)) {
        if (error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory) {
            result.readError = error;
        }
        return result;
    }
    result.root = parsePropertyList(bytes);
    return result;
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
