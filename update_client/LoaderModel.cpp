/*
 * Decodes the update manifest from JSON; the key's spelling is kept in one constant, which both
 * name mappings and, through stringValue, fromJSON use.
 */
#include "update_client/LoaderModel.hpp"

#include <utility>

#include "platform/foundation/JSONCoder.hpp"

namespace update_client {

namespace {

constexpr std::string_view kFiles = "files";

}  // namespace

// The argument is ignored because the enum has one case; a second would need a switch.
std::string_view LoaderModel::stringValue(CodingKeys) {
    return kFiles;
}

std::optional<LoaderModel::CodingKeys> LoaderModel::codingKey(std::string_view text) {
    if (text == kFiles) return CodingKeys::files;
    return std::nullopt;
}

LoaderModel::LoaderModel(std::vector<FileModel> files) : files_(std::move(files)) {}

LoaderModel LoaderModel::fromJSON(const nlohmann::json& value) {
    const platform::JSONObjectReader manifest(value);
    return LoaderModel(manifest.array<FileModel>(stringValue(CodingKeys::files)));
}

}  // namespace update_client
