#include "platform/foundation/PropertyList.hpp"

#include <string_view>

#include "platform/foundation/Posix.hpp"
#include "platform/foundation/PropertyListBinaryScan.hpp"
#include "platform/foundation/PropertyListWriters.hpp"
#include "platform/foundation/PropertyListXmlScan.hpp"

namespace platform {

namespace {

// About half a second of plist_to_bin's work on this machine (PropertyListWriters.hpp); a tree that
// would take longer is written as XML, which takes no such work, in its stead.
constexpr uint64_t kBinaryWriterWorkLimit = uint64_t{1} << 31;

bool isBinary(std::string_view bytes) {
    return plist_is_binary(bytes.data(), static_cast<uint32_t>(bytes.size())) != 0;
}

// What libplist's XML parser is given: some editors begin a UTF-8 file with a byte-order mark,
// which the parser does not expect.
std::string_view xmlWithoutMark(std::string_view bytes) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
    return bytes;
}

// Whether a read takes the bytes to libplist: a binary or XML property list of at most
// kPropertyListSizeLimit bytes within the bounds of its form.
bool withinBounds(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > kPropertyListSizeLimit) return false;
    return isBinary(bytes) ? binaryWithinBounds(bytes) : xmlWithinBounds(xmlWithoutMark(bytes));
}

// What libplist makes of bytes within the bounds.
PlistNode parsed(std::string_view bytes) {
    plist_t root = nullptr;
    if (isBinary(bytes)) {
        plist_from_bin(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    } else {
        const std::string_view xml = xmlWithoutMark(bytes);
        plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &root);
    }
    return PlistNode(root);
}

// What the next read makes of bytes that a writer made of the tree.
std::error_code readBack(plist_t root, const std::string& bytes) {
    if (!withinBounds(bytes)) return std::make_error_code(std::errc::file_too_large);
    const PlistNode back = parsed(bytes);
    if (!back || !sameTree(root, back.get())) {
        return std::make_error_code(std::errc::illegal_byte_sequence);
    }
    return {};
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
    if (withinBounds(bytes)) result.root = parsed(bytes);
    return result;
}

std::error_code encodePropertyList(plist_t root, std::string& bytes) {
    bytes.clear();
    // The binary form first: compact, and the platform's own for preferences.
    if (binaryWriterWork(root) <= kBinaryWriterWorkLimit) {
        std::string binary = binaryText(root);
        if (!readBack(root, binary)) {
            bytes = std::move(binary);
            return {};
        }
    }
    // Refused before it is written where it could only come out too large: a tab a level on each
    // line makes a deep tree of many values far larger in XML than in any other form.
    if (xmlLength(root) > kPropertyListSizeLimit) {
        return std::make_error_code(std::errc::file_too_large);
    }
    std::string xml = xmlText(root);
    if (const std::error_code error = readBack(root, xml)) return error;
    bytes = std::move(xml);
    return {};
}

std::optional<std::string> stringValue(plist_t node) {
    if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
    return std::string(stringText(node));
}

std::optional<std::string> dataValue(plist_t node) {
    if (node == nullptr || plist_get_node_type(node) != PLIST_DATA) return std::nullopt;
    return std::string(dataBytes(node));
}

}  // namespace platform
