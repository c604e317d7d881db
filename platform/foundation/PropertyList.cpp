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

// Goes through an XML property list step for step as libplist 2.2's parser does, building
// nothing: true when the tree that libplist builds, whole or up to where it fails, nests no
// deeper than kPropertyListDepthLimit containers and holds no more than kPropertyListValueLimit
// values. It stops where libplist stops (once the top value has ended), skips what libplist skips
// (text in double quotes inside tags and declarations, comments, character data, a DTD's internal
// subset), and answers false where libplist fails, which then reads as nothing either way. Bytes
// need no count here: no value holds more bytes in the tree than it takes in the file.
class XmlScan {
public:
    explicit XmlScan(std::string_view text) : text_(text) {}

    bool withinBounds();

private:
    bool atEnd() const { return at_ >= text_.size(); }
    char current() const { return text_[at_]; }
    bool startsWith(std::string_view prefix) const { return text_.substr(at_).starts_with(prefix); }
    void skipSpace() {
        while (!atEnd() && std::string_view(" \t\r\n").find(current()) != npos) ++at_;
    }
    void skipTo(char c) {
        while (!atEnd() && current() != c) ++at_;
    }
    // To the next of `chars`, over text in double quotes where asked.
    void skipToAny(std::string_view chars, bool overQuotes);
    // Past the next `marker`; false when there is none.
    bool pass(std::string_view marker, bool overQuotes);
    // Past a comment or document type declaration, from its '!'.
    bool passDeclaration();
    // Past the text of a value and its close tag: `tag` as libplist holds the name, its length
    // that of the name in the open tag, padded with NULs after the first one.
    bool passContent(std::string_view tag);

    std::string_view text_;
    std::size_t at_ = 0;
};

void XmlScan::skipToAny(std::string_view chars, bool overQuotes) {
    while (!atEnd()) {
        if (overQuotes && current() == '"') {
            ++at_;
            skipTo('"');
            if (atEnd()) return;
        }
        if (chars.find(current()) != npos) return;
        ++at_;
    }
}

bool XmlScan::pass(std::string_view marker, bool overQuotes) {
    // libplist looks no further than the last place where the whole marker fits, and finds it
    // there too.
    while (at_ + marker.size() < text_.size() && !startsWith(marker)) {
        if (overQuotes && current() == '"') {
            ++at_;
            skipTo('"');
            if (atEnd()) return false;
        }
        ++at_;
    }
    if (at_ + marker.size() > text_.size() || !startsWith(marker)) return false;
    at_ += marker.size();
    return true;
}

bool XmlScan::passDeclaration() {
    const std::size_t left = text_.size() - at_;
    if (left > 3 && startsWith("!--")) {
        at_ += 3;
        return pass("-->", false);
    }
    if (left <= 8 || !startsWith("!DOCTYPE")) return false;
    at_ += 8;
    while (!atEnd()) {
        skipToAny(" \t\r\n[>", true);
        if (atEnd()) return false;
        if (current() == '[') return pass("]>", true);
        if (current() == '>') {
            ++at_;
            return true;
        }
        skipSpace();
    }
    return true;
}

bool XmlScan::passContent(std::string_view tag) {
    for (;;) {
        skipTo('<');
        if (atEnd() || ++at_ == text_.size()) return false;
        if (current() == '/') break;
        if (current() != '!' || ++at_ + 1 >= text_.size()) return false;
        if (startsWith("--")) {
            at_ += 2;
            if (!pass("-->", false)) return false;
        } else if (current() == '[' && ++at_ + 8 < text_.size() && startsWith("CDATA[")) {
            at_ += 6;
            if (!pass("]]>", false)) return false;
        } else {
            return false;
        }
    }
    ++at_;
    if (at_ + tag.size() >= text_.size()) return false;
    // As strncmp compares: equal up to the first NUL of both.
    for (std::size_t i = 0; i < tag.size(); ++i) {
        if (text_[at_ + i] != tag[i]) return false;
        if (tag[i] == '\0') break;
    }
    at_ += tag.size();
    skipSpace();
    if (atEnd() || current() != '>') return false;
    ++at_;
    return true;
}

bool XmlScan::withinBounds() {
    std::string open;           // libplist's open elements: 'p'list, 'd'ict and 'a'rray
    std::vector<char> parents;  // the containers from the top value down to the one being filled
    bool key = false;           // a dictionary's key waits for its value
    bool content = false;       // the innermost plist element holds something
    std::size_t values = 0;
    while (!atEnd()) {
        skipSpace();
        if (atEnd()) break;
        if (current() != '<' || ++at_ == text_.size()) return false;
        if (current() == '?') {
            if (!pass("?>", true)) return false;
            continue;
        }
        if (current() == '!') {
            if (!passDeclaration()) return false;
            continue;
        }
        const std::size_t start = at_;
        skipToAny(" \r\n\t<>", false);
        if (atEnd()) return false;
        std::string tag(text_.substr(start, at_ - start));
        if (current() != '>') skipToAny("<>", true);
        if (atEnd() || current() != '>') return false;
        const bool empty = text_[at_ - 1] == '/';
        if (empty && at_ - start - 1 < tag.size()) tag[at_ - start - 1] = '\0';
        ++at_;
        // libplist copies the name with strncpy and compares it as a C string.
        if (const std::size_t nul = tag.find('\0'); nul != npos) {
            std::fill(tag.begin() + static_cast<std::ptrdiff_t>(nul), tag.end(), '\0');
        }
        const std::string_view name(tag.c_str());

        if (name == "plist") {
            content = false;
            // A second plist element after the whole top value ends the parse.
            if (open.empty() && !parents.empty()) return true;
            if (empty) return false;
            open.push_back('p');
            continue;
        }
        if (name == "/plist") {
            if (!content || open.empty() || open.back() != 'p') return false;
            open.pop_back();
            continue;
        }
        content = true;
        if (name.starts_with('/')) {
            const char closed = name == "/dict" ? 'd' : name == "/array" ? 'a' : '\0';
            if (open.empty() || open.back() != closed) return false;
            open.pop_back();
            parents.pop_back();
            // The top value has ended, and so has the parse.
            if (parents.empty()) return true;
            key = false;
            continue;
        }
        const bool container = name == "dict" || name == "array";
        if (!container) {
            static constexpr std::string_view kLeaves[] = {"integer", "real", "true", "false",
                                                           "string",  "key",  "data", "date"};
            if (std::find(std::begin(kLeaves), std::end(kLeaves), name) == std::end(kLeaves)) {
                return false;
            }
            if (!empty && !passContent(tag)) return false;
        }
        // A key becomes a value of the tree with the value it names.
        if (++values > kPropertyListValueLimit) return false;
        if (name == "key" && !empty && !key && !parents.empty() && parents.back() == 'd') {
            key = true;
            continue;
        }
        if (parents.empty()) {
            // Once the top value is not a container, it is all that libplist reads.
            if (!container) return true;
            parents.push_back(name[0]);
        } else {
            if (parents.back() == 'd' && !key) return false;
            // An empty container holds nothing further down.
            if (container && !empty) {
                if (parents.size() == kPropertyListDepthLimit) return false;
                parents.push_back(name[0]);
            }
        }
        if (container && !empty) open.push_back(name[0]);
        key = false;
    }
    return true;
}

// A big-endian unsigned number of 1, 2, 4 or 8 bytes.
uint64_t bigEndian(const unsigned char* bytes, std::size_t size) {
    uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value = value << 8 | bytes[i];
    return value;
}

// The width of a number in an object: 1, 2, 4 or 8 bytes.
bool isNumberSize(uint64_t size) {
    return size == 1 || size == 2 || size == 4 || size == 8;
}

// The width of an offset or a reference: as few bytes as the file needs, three for instance where
// libplist writes a file of more than 64 KiB or more than 65 535 objects.
bool isIndexSize(uint64_t size) {
    return size >= 1 && size <= 8;
}

// Follows the references of a binary property list from its root the way libplist's parser does,
// with a stack of its own: true when no path holds more than kPropertyListDepthLimit containers
// (a cycle has no end, so it never passes) and the tree that libplist would build holds at most
// kPropertyListValueLimit values and kPropertyListSizeLimit bytes of text and data. Anything out
// of place is refused.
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
    if (!isIndexSize(offsetSize) || !isIndexSize(referenceSize) || objects == 0 ||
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
    std::size_t held = 0;  // bytes of text and data, at every place that refers to them
    // Counts the object and, for a container, goes down into it.
    const auto enter = [&](uint64_t index) {
        if (index >= objects || ++values > kPropertyListValueLimit) return false;
        const uint64_t at = bigEndian(bytes + table + index * offsetSize, offsetSize);
        if (at < kHeader || at >= table) return false;
        const unsigned type = bytes[at] >> 4;
        // Arrays, sets and dictionaries (keys, then values) refer to others; data, ASCII and
        // UTF-16 text hold bytes.
        const bool container = type == 0xA || type == 0xC || type == 0xD;
        if (!container && type != 0x4 && type != 0x5 && type != 0x6) return true;
        uint64_t count = bytes[at] & 0xF;
        uint64_t references = at + 1;
        if (count == 0xF) {
            if (references >= table || bytes[references] >> 4 != 0x1) return false;
            const uint64_t size = uint64_t{1} << (bytes[references] & 0xF);
            if (!isNumberSize(size) || size > table - references - 1) return false;
            count = bigEndian(bytes + references + 1, size);
            references += 1 + size;
        }
        if (!container) {
            // libplist copies the bytes out at each place: as many as the file holds (UTF-16
            // turns into at most half as many again as UTF-8).
            const uint64_t unit = type == 0x6 ? 2 : 1;
            if (count > (kPropertyListSizeLimit - held) / unit) return false;
            held += count * unit;
            return true;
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

// What a read takes to libplist: a binary or XML property list of at most kPropertyListSizeLimit
// bytes within the bounds of its form.
bool withinBounds(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > kPropertyListSizeLimit) return false;
    return plist_is_binary(bytes.data(), static_cast<uint32_t>(bytes.size()))
               ? binaryWithinBounds(bytes)
               : XmlScan(bytes).withinBounds();
}

PlistNode parsePropertyList(std::string_view bytes) {
    if (!withinBounds(bytes)) return nullptr;
    const auto length = static_cast<uint32_t>(bytes.size());
    plist_t root = nullptr;
    if (plist_is_binary(bytes.data(), length)) {
        plist_from_bin(bytes.data(), length, &root);
    } else {
        plist_from_xml(bytes.data(), length, &root);
    }
    return PlistNode(root);
}

// What one of libplist's writers makes of the tree.
std::optional<std::string> encoded(plist_t root, void (*write)(plist_t, char**, uint32_t*),
                                   void (*release)(char*)) {
    char* bytes = nullptr;
    uint32_t length = 0;
    write(root, &bytes, &length);
    const std::unique_ptr<char, void (*)(char*)> owned(bytes, release);
    if (bytes == nullptr) return std::nullopt;
    return std::string(bytes, length);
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

std::optional<std::string> propertyListFile(plist_t root) {
    // The binary form first: compact, and the platform's own for preferences. It stores text with
    // any character beyond ASCII as UTF-16, which can take twice the room of UTF-8; XML stands in
    // where only it fits.
    if (auto binary = encoded(root, plist_to_bin, plist_to_bin_free);
        binary && withinBounds(*binary)) {
        return binary;
    }
    if (auto xml = encoded(root, plist_to_xml, plist_to_xml_free); xml && withinBounds(*xml)) {
        return xml;
    }
    return std::nullopt;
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
