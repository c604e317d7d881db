#pragma once

#include <optional>
#include <string>

#include "platform/foundation/UserDefaults.hpp"
#include "update_client/FileModel.hpp"

namespace installer {

// The user-defaults key of the saved manifest entry.
inline constexpr char kLoaderModelKey[] = "loaderModel";
// The key of the entry that the launcher archive in place was checked against, in the same form.
// It is written only once a checked archive is in place, so it never names an archive that an
// interrupted or refused download failed to bring.
inline constexpr char kInstalledLoaderModelKey[] = "installedLoaderModel";

// Stores the entry's JSON under the key as a data value, replacing any earlier value. When the
// entry cannot be encoded the earlier value stays; a store that cannot be written to disk still
// holds the entry for the run. Nothing is reported.
void setCodable(platform::UserDefaults& defaults, const update_client::FileModel& value,
                const std::string& key);

// The entry stored under the key; none when the key is missing, holds a value of another kind, or
// holds data that does not decode as an entry. Such data stays stored until the next write.
std::optional<update_client::FileModel> codable(const platform::UserDefaults& defaults,
                                                const std::string& key);

}  // namespace installer
