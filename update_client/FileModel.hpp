#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace update_client {

// One manifest entry: where the launcher archive lies on the update server, and its digest and
// length, which together tell one version of the archive from another.
class FileModel {
public:
    // The JSON member names, in declaration order. Keys have no integer form: the entry is read
    // and written only as an object with named members.
    enum class CodingKeys { path, hash, size };
    static std::string_view stringValue(CodingKeys key);
    // The key whose member text equals `text` exactly (case-sensitive); none for any other text.
    static std::optional<CodingKeys> codingKey(std::string_view text);

    FileModel(std::string path, std::string hash, std::int64_t size);

    // Server-relative download path of the launcher archive.
    const std::string& path() const { return path_; }
    // Digest of the archive, in the form in which the update server publishes it.
    const std::string& hash() const { return hash_; }
    // Length of the archive in bytes.
    std::int64_t size() const { return size_; }

    // Reads one entry; every member is required. Throws platform::ErrorException with a
    // platform::DecodingError naming the first problem.
    static FileModel fromJSON(const nlohmann::json& value);
    // An object with exactly "path", "hash" and "size".
    nlohmann::json toJSON() const;

    // Texts are equal by Unicode canonical equivalence, never case-folded or trimmed.
    friend bool operator==(const FileModel& a, const FileModel& b);

private:
    std::string path_;
    std::string hash_;
    std::int64_t size_;
};

}  // namespace update_client
