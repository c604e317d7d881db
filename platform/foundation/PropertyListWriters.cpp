#include "platform/foundation/PropertyListWriters.hpp"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/foundation/PropertyListBounds.hpp"
#include "platform/foundation/PropertyListTree.hpp"

namespace platform {

namespace {

constexpr uint64_t kTooMuch = UINT64_MAX;

// What plist_to_xml writes around the top value: the XML declaration, the document type and the
// plist element.
uint64_t xmlFrameLength() {
    static const uint64_t length = [] {
        const PlistNode node(plist_new_bool(1));
        return xmlText(node.get()).size() - std::string_view("<true/>\n").size();
    }();
    return length;
}

// The length of an integer as the writer prints it: signed or, where libplist holds it as
// unsigned, which only its own width tells, unsigned; the longer of the two.
uint64_t integerLength(uint64_t value) {
    char text[32];
    const int asSigned = std::snprintf(text, sizeof text, "%" PRIi64, static_cast<int64_t>(value));
    const int asUnsigned = std::snprintf(text, sizeof text, "%" PRIu64, value);
    return static_cast<uint64_t>(std::max(asSigned, asUnsigned));
}

// The length of a real as the writer prints it.
uint64_t realLength(double value) {
    if (std::isnan(value) || value == 0.0) return 3;  // "nan", "0.0"
    if (std::isinf(value)) return 9;                  // "+infinity", "-infinity"
    char text[32];
    return static_cast<uint64_t>(std::snprintf(text, sizeof text, "%.*g", 17, value));
}

// Text with <, > and & written as entities.
uint64_t escapedLength(std::string_view text) {
    uint64_t length = text.size();
    for (const char c : text) length += c == '&' ? 4 : c == '<' || c == '>' ? 3 : 0;
    return length;
}

// The lines of a value `depth` levels down, each indented a tab a level, as the writer writes
// them; past the depth bound, kTooMuch.
uint64_t xmlLines(plist_t node, uint64_t depth) {
    if (depth > kPropertyListDepthLimit) return kTooMuch;
    const plist_type type = plist_get_node_type(node);
    switch (type) {
        case PLIST_ARRAY:
        case PLIST_DICT: {
            // "<array>\n", "</array>\n" or "<array/>\n", and the same of "dict".
            const uint64_t tag = type == PLIST_ARRAY ? 5 : 4;
            Children children(node);
            plist_t key = nullptr, value = nullptr;
            uint64_t length = 0;
            while (children.next(key, value)) {
                for (const plist_t child : {key, value}) {
                    if (child == nullptr) continue;
                    const uint64_t lines = xmlLines(child, depth + 1);
                    if (lines == kTooMuch) return kTooMuch;
                    length += lines;
                }
            }
            return length == 0 ? depth + tag + 4 : length + 2 * depth + 2 * tag + 7;
        }
        case PLIST_DATA: {
            // "<data>\n", the base64 text in lines of its own, indented at most 8 tabs and
            // narrower for each, then "</data>\n".
            const uint64_t size = dataBytes(node).size();
            const uint64_t indent = std::min<uint64_t>(depth, 8);
            const uint64_t perLine = (76 - 8 * indent) / 4 * 3;
            const uint64_t full = size / perLine, rest = size % perLine;
            uint64_t lines = full * (indent + perLine / 3 * 4 + 1);
            if (rest > 0) lines += indent + (rest + 2) / 3 * 4 + 1;
            return 2 * depth + 15 + lines;
        }
        case PLIST_STRING:
            return depth + 18 + escapedLength(stringText(node));  // "<string>", "</string>\n"
        case PLIST_KEY:
            return depth + 12 + escapedLength(keyText(node));  // "<key>", "</key>\n"
        case PLIST_BOOLEAN: {
            uint8_t value = 0;
            plist_get_bool_val(node, &value);
            return depth + (value != 0 ? 8 : 9);  // "<true/>\n", "<false/>\n"
        }
        case PLIST_UINT: {
            uint64_t value = 0;
            plist_get_uint_val(node, &value);
            return depth + 20 + integerLength(value);  // "<integer>", "</integer>\n"
        }
        case PLIST_REAL: {
            double value = 0;
            plist_get_real_val(node, &value);
            return depth + 14 + realLength(value);  // "<real>", "</real>\n"
        }
        case PLIST_DATE:
            // "<date>", at most 23 characters of the time, "</date>\n", or "<date/>\n".
            return depth + 14 + 23;
        case PLIST_UID: {
            // A dictionary of the key "CF$UID" and the number, on four lines.
            uint64_t value = 0;
            plist_get_uid_val(node, &value);
            return 4 * depth + 55 + integerLength(value);
        }
        default:
            return 0;
    }
}

// One value as plist_to_bin files it: its bucket, and what it is compared by.
struct Filed {
    uint32_t bucket;
    plist_type type;
    uint64_t number;        // the bits of a number, or the address of a container or data
    std::string_view text;  // of text and keys; of data, the bytes it is compared by
};

// libplist's hash: djb2 from 5381 plus the value's kind, over the bytes of the value, each taken
// as a char, as libplist takes it.
uint32_t bucketOf(plist_type type, const void* bytes, std::size_t size) {
    unsigned hash = static_cast<unsigned>(type) + 5381;
    const auto* at = static_cast<const char*>(bytes);
    for (std::size_t i = 0; i < size; ++i) hash = hash * 33 + static_cast<unsigned>(at[i]);
    return hash & 0xFFF;
}

// The bits of a date: libplist reads them out only as whole seconds and microseconds, and writes
// them whole only into a binary file, a big-endian double after the object's marker.
uint64_t dateBits(plist_t date) {
    const std::string file = binaryText(date);
    uint64_t bits = 0;
    for (std::size_t i = 9; i < 17 && i < file.size(); ++i) {
        bits = bits << 8 | static_cast<unsigned char>(file[i]);
    }
    return bits;
}

// Files the node and all below it as plist_to_bin does, in `filed`; the text of keys is kept in
// `keys`. False past the depth bound.
bool fileValues(plist_t node, uint64_t depth, std::vector<Filed>& filed,
                std::deque<std::string>& keys) {
    if (depth > kPropertyListDepthLimit) return false;
    const plist_type type = plist_get_node_type(node);
    Filed entry{0, type, 0, {}};
    // The union that holds a node's number, as libplist hashes its eight bytes.
    unsigned char number[8] = {};
    switch (type) {
        case PLIST_BOOLEAN: {
            uint8_t value = 0;
            plist_get_bool_val(node, &value);
            number[0] = value;
            break;
        }
        case PLIST_UINT:
        case PLIST_UID: {
            uint64_t value = 0;
            type == PLIST_UINT ? plist_get_uint_val(node, &value) : plist_get_uid_val(node, &value);
            std::memcpy(number, &value, sizeof value);
            break;
        }
        case PLIST_REAL: {
            double value = 0;
            plist_get_real_val(node, &value);
            std::memcpy(number, &value, sizeof value);
            break;
        }
        case PLIST_DATE: {
            const uint64_t bits = dateBits(node);
            std::memcpy(number, &bits, sizeof bits);
            break;
        }
        case PLIST_STRING:
            entry.text = stringText(node);
            break;
        case PLIST_KEY:
            entry.text = keys.emplace_back(keyText(node));
            break;
        default:
            // Containers and data by their address; data compared by its bytes as well.
            std::memcpy(number, &node, sizeof node);
            if (type == PLIST_DATA) entry.text = dataBytes(node);
            break;
    }
    std::memcpy(&entry.number, number, sizeof number);
    entry.bucket = type == PLIST_STRING || type == PLIST_KEY
                       ? bucketOf(type, entry.text.data(), entry.text.size())
                       : bucketOf(type, number,
                                  type == PLIST_DATA || type == PLIST_ARRAY || type == PLIST_DICT
                                      ? sizeof node
                                      : sizeof number);
    filed.push_back(entry);
    if (type != PLIST_ARRAY && type != PLIST_DICT) return true;
    Children children(node);
    plist_t key = nullptr, value = nullptr;
    while (children.next(key, value)) {
        if (key != nullptr && !fileValues(key, depth + 1, filed, keys)) return false;
        if (!fileValues(value, depth + 1, filed, keys)) return false;
    }
    return true;
}

// A step along a bucket's list, in compares of a byte: in a large tree most steps miss the caches.
constexpr uint64_t kStep = 1024;

}  // namespace

uint64_t xmlLength(plist_t root) {
    const uint64_t lines = xmlLines(root, 0);
    return lines == kTooMuch ? kTooMuch : xmlFrameLength() + lines;
}

uint64_t binaryWriterWork(plist_t root) {
    std::vector<Filed> filed;
    std::deque<std::string> keys;
    if (!fileValues(root, 0, filed, keys)) return kTooMuch;
    // Sorted rather than hashed, so that no crafted values can slow this count down in turn.
    std::sort(filed.begin(), filed.end(), [](const Filed& a, const Filed& b) {
        return std::tie(a.bucket, a.type, a.number, a.text) <
               std::tie(b.bucket, b.type, b.number, b.text);
    });
    // A value goes along its bucket's list of distinct values, comparing itself with each: text
    // and data byte by byte, as long as the shorter of the two.
    uint64_t work = 0;
    for (std::size_t first = 0; first < filed.size();) {
        uint64_t distinct = 0, values = 0, bytes = 0;
        std::size_t at = first;
        for (; at < filed.size() && filed[at].bucket == filed[first].bucket; ++at) {
            const Filed& value = filed[at];
            if (at == first ||
                std::tie(value.type, value.number, value.text) !=
                    std::tie(filed[at - 1].type, filed[at - 1].number, filed[at - 1].text)) {
                ++distinct;
            }
            ++values;
            bytes += value.text.size();
        }
        work += distinct * (values * kStep + bytes);
        first = at;
    }
    return work;
}

}  // namespace platform
