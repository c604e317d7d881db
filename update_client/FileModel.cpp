/*
 * Converts manifest entries to and from JSON and compares them. One table, kKeys, links each
 * coding key to its member name, and both lookups as well as fromJSON and toJSON go through it, so
 * reading and writing cannot drift apart. Equality treats differently encoded forms of the same
 * Unicode text as equal.
 */
#include "update_client/FileModel.hpp"

#include <utf8proc.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <utility>

#include "platform/foundation/JSONCoder.hpp"

namespace update_client {

namespace {

// A new key needs a row here and a larger array size; without a row, stringValue returns an empty
// text for it.
constexpr std::array<std::pair<FileModel::CodingKeys, std::string_view>, 3> kKeys = {{
    {FileModel::CodingKeys::path, "path"},
    {FileModel::CodingKeys::hash, "hash"},
    {FileModel::CodingKeys::size, "size"},
}};

// The text in normalization form C; none when it is not valid UTF-8.
std::optional<std::string> composed(const std::string& text) {
    // utf8proc_map allocates the result with malloc and returns a negative length on failure.
    // `owned` takes the buffer before the length is tested, so both ways out free it; freeing null
    // does nothing.
    utf8proc_uint8_t* result = nullptr;
    const utf8proc_ssize_t length =
        utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                     static_cast<utf8proc_ssize_t>(text.size()), &result,
                     static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(result, &std::free);
    if (length < 0) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(result), static_cast<size_t>(length));
}

bool canonicallyEqual(const std::string& a, const std::string& b) {
    // More than a shortcut: two identical texts that are not valid UTF-8 have no composed form,
    // and without this line they would compare as unequal.
    if (a == b) return true;
    // An é stored as one code point (C3 A9) and as e plus a combining accent (65 CC 81) both
    // compose to C3 A9 and so are equal.
    const auto left = composed(a);
    const auto right = composed(b);
    // Bytes that are not UTF-8 have no normal form; they were unequal as bytes already.
    return left && right && *left == *right;
}

}  // namespace

std::string_view FileModel::stringValue(CodingKeys key) {
    for (const auto& [k, text] : kKeys) {
        if (k == key) return text;
    }
    return {};
}

std::optional<FileModel::CodingKeys> FileModel::codingKey(std::string_view text) {
    for (const auto& [key, name] : kKeys) {
        if (name == text) return key;
    }
    return std::nullopt;
}

FileModel::FileModel(std::string path, std::string hash, std::int64_t size)
    : path_(std::move(path)), hash_(std::move(hash)), size_(size) {}

FileModel FileModel::fromJSON(const nlohmann::json& value) {
    const platform::JSONObjectReader entry(value);
    // The order of these reads decides which problem is reported first: path, then hash, then
    // size.
    std::string path = entry.string(stringValue(CodingKeys::path));
    std::string hash = entry.string(stringValue(CodingKeys::hash));
    const std::int64_t size = entry.int64(stringValue(CodingKeys::size));
    return {std::move(path), std::move(hash), size};
}

nlohmann::json FileModel::toJSON() const {
    // nlohmann::json keeps members sorted by name, so the text form lists hash, path, size
    // whatever the order of these assignments.
    nlohmann::json object = nlohmann::json::object();
    object[std::string(stringValue(CodingKeys::path))] = path_;
    object[std::string(stringValue(CodingKeys::hash))] = hash_;
    object[std::string(stringValue(CodingKeys::size))] = size_;
    return object;
}

// Case counts here: two entries whose hashes differ only in the case of their digits are unequal,
// although ArchiveCheck accepts the same archive for both.
bool operator==(const FileModel& a, const FileModel& b) {
    return canonicallyEqual(a.path_, b.path_) && canonicallyEqual(a.hash_, b.hash_) &&
           a.size_ == b.size_;
}

}  // namespace update_client
