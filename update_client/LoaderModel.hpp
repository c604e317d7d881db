#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

#include "update_client/FileModel.hpp"

namespace update_client {

// The update server's manifest: its entries in the order of the JSON array. Only the first one is
// used; the list may be empty.
class LoaderModel {
public:
    // The JSON member names; see FileModel::CodingKeys.
    enum class CodingKeys { files };
    static std::string_view stringValue(CodingKeys key);
    static std::optional<CodingKeys> codingKey(std::string_view text);

    explicit LoaderModel(std::vector<FileModel> files);

    const std::vector<FileModel>& files() const { return files_; }

    // Reads a manifest; members other than "files" are never looked at, and the first entry that
    // fails fails the whole. Throws platform::ErrorException with a platform::DecodingError.
    static LoaderModel fromJSON(const nlohmann::json& value);

private:
    std::vector<FileModel> files_;
};

}  // namespace update_client
