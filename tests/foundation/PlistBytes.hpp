#pragma once

// Property-list files as another program may write them, byte by byte, and trees as text.

#include <plist/plist.h>

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

inline std::string repeated(const std::string& text, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += text;
    return out;
}

// A binary property list of these objects, each given encoded, the first at the top; references
// are two bytes wide.
inline std::string binaryPlist(const std::vector<std::string>& objects) {
    std::string out = "bplist00";
    std::vector<uint32_t> offsets;
    for (const std::string& object : objects) {
        offsets.push_back(static_cast<uint32_t>(out.size()));
        out += object;
    }
    const uint64_t table = out.size();
    for (const uint32_t offset : offsets) {
        for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(offset >> shift);
    }
    std::string trailer(32, '\0');
    trailer[6] = 4;  // offset size
    trailer[7] = 2;  // reference size
    for (int i = 0; i < 8; ++i) {
        trailer[8 + i] = static_cast<char>(uint64_t{objects.size()} >> (56 - 8 * i));
        trailer[24 + i] = static_cast<char>(table >> (56 - 8 * i));
    }
    return out + trailer;
}

inline std::string ref(std::size_t index) {
    return {static_cast<char>(index >> 8), static_cast<char>(index & 0xff)};
}

// An ASCII string of fewer than 15 characters.
inline std::string text(const std::string& ascii) {
    return static_cast<char>(0x50 | ascii.size()) + ascii;
}

// The marker of an object of this kind (its high four bits) and size, with the size in four bytes
// after it where it does not fit into the marker.
inline std::string sized(unsigned kind, uint32_t size) {
    if (size < 15) return {static_cast<char>(kind | size)};
    std::string out = {static_cast<char>(kind | 0xf), '\x12'};
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(size >> shift);
    return out;
}

// The tree as XML text, the whole of every text, key and data, to compare two of them; "none"
// without one.
inline std::string shown(plist_t root) {
    if (root == nullptr) return "none";
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    std::string text(xml, length);
    plist_to_xml_free(xml);
    return text;
}

}  // namespace test_support
