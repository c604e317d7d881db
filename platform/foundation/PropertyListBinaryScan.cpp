#include "platform/foundation/PropertyListBinaryScan.hpp"

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/foundation/PropertyListBounds.hpp"

namespace platform {

namespace {

// A big-endian unsigned number of 1 to 8 bytes.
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

// The bytes of UTF-8 that libplist makes of `count` big-endian UTF-16 units: it skips a lead
// surrogate that another lead follows and a trail surrogate without a lead, and keeps a lead
// waiting across other characters.
uint64_t utf8Length(const unsigned char* units, uint64_t count) {
    uint64_t length = 0;
    bool lead = false;
    for (uint64_t i = 0; i < count; ++i) {
        const unsigned unit = units[2 * i] << 8 | units[2 * i + 1];
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            lead = !lead;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            if (lead) length += 4;
            lead = false;
        } else {
            length += unit >= 0x800 ? 3 : unit >= 0x80 ? 2 : 1;
        }
    }
    return length;
}

}  // namespace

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
        uint64_t keys;        // how many of them, the first, refer to keys
        uint64_t next;        // the next one to follow
    };
    std::vector<Container> path;
    TreeTally tally;
    uint64_t nesting = 0;
    // What each UTF-16 text turns into, by its offset: shared text is decoded once.
    std::unordered_map<uint64_t, uint64_t> utf8Lengths;
    // Counts the object and, for a container that holds something, goes down into it.
    const auto enter = [&](uint64_t index, bool asKey) {
        if (index >= objects || !tally.value()) return false;
        nesting += path.size();
        if (nesting > kBinaryPropertyListNestingLimit) return false;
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
            // libplist copies the bytes out at each place: data and ASCII text as the file holds
            // them, UTF-16 text as UTF-8.
            uint64_t length = count;
            if (type == 0x6) {
                if (count > (table - references) / 2) return false;
                const auto [known, fresh] = utf8Lengths.try_emplace(at, 0);
                if (fresh) known->second = utf8Length(bytes + references, count);
                length = known->second;
            }
            if (asKey && !tally.key(length)) return false;
            return tally.bytes(length);
        }
        uint64_t keys = 0;
        if (type == 0xD) {
            if (count > UINT64_MAX / 2) return false;
            keys = count;
            count *= 2;
        }
        if (count > (table - references) / referenceSize) return false;
        if (count == 0) return true;
        if (path.size() == kPropertyListDepthLimit) return false;
        path.push_back({references, count, keys, 0});
        return true;
    };
    if (!enter(root, false)) return false;
    while (!path.empty()) {
        Container& container = path.back();
        if (container.next == container.count) {
            path.pop_back();
            continue;
        }
        const bool key = container.next < container.keys;
        const uint64_t reference = bigEndian(
            bytes + container.references + container.next++ * referenceSize, referenceSize);
        if (!enter(reference, key)) return false;
    }
    return true;
}

}  // namespace platform
