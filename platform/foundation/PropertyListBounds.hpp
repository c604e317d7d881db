#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Preferences and Info.plist files hold a few short values; anything larger is no file of ours.
// The bytes of text and data that a file's tree may hold are bounded alike: a binary property list
// may refer to one string or data object from many places, and libplist copies it into each.
inline constexpr std::size_t kPropertyListSizeLimit = 16 << 20;
// libplist walks a tree by recursion (freeing, copying and writing any, parsing a binary one, and
// freeing what an XML parse built when it fails), so a file that could nest deeper than this, far
// deeper than any real property list, is refused before libplist sees it. An empty container
// holds nothing further down and is no level.
inline constexpr std::size_t kPropertyListDepthLimit = 512;
// The values a file's tree may hold, keys among them. Copied into each place that refers to them,
// the objects of a binary file of a few hundred bytes could stand for billions of values.
inline constexpr std::size_t kPropertyListValueLimit = 1 << 18;
// The keys of all its dictionaries, and the bytes of their text. libplist 2.2 files a dictionary's
// keys in 4096 buckets of a weak hash and compares a new key with every key of its bucket, byte by
// byte: keys made to share a bucket cost the square of their number, times their length.
inline constexpr std::size_t kPropertyListKeyLimit = 1 << 12;
inline constexpr std::size_t kPropertyListKeyBytesLimit = 256 << 10;

// libplist's XML parser turns each entity of a text or key (&amp; and the like) into its character
// by moving all the text after it: in an XML file, the entities of each text times its length are
// bounded, at about a tenth of a second of such moves.
inline constexpr uint64_t kXmlPropertyListEntityLimit = uint64_t{1} << 33;

// libplist's binary parser checks each object against every container above it, to find cycles:
// in a binary file, the values counted once for each container above them are bounded as well.
inline constexpr std::size_t kBinaryPropertyListNestingLimit = 1 << 25;

// Counts what a tree holds against the bounds as a scan comes upon it; a count answers false once
// its bound is passed. Depth is each scan's own.
class TreeTally {
public:
    bool value() { return ++values_ <= kPropertyListValueLimit; }
    // A key of `length` bytes, counted as a value as well by the caller.
    bool key(uint64_t length) {
        if (++keys_ > kPropertyListKeyLimit || length > kPropertyListKeyBytesLimit - keyBytes_) {
            return false;
        }
        keyBytes_ += length;
        return true;
    }
    // Bytes of text or data that the tree holds.
    bool bytes(uint64_t length) {
        if (length > kPropertyListSizeLimit - bytes_) return false;
        bytes_ += length;
        return true;
    }

private:
    std::size_t values_ = 0;
    std::size_t keys_ = 0;
    uint64_t keyBytes_ = 0;
    uint64_t bytes_ = 0;
};

}  // namespace platform
