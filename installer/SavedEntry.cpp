#include "installer/SavedEntry.hpp"

#include "platform/foundation/JSONCoder.hpp"

namespace installer {

void setCodable(platform::UserDefaults& defaults, const update_client::FileModel& value,
                const std::string& key) {
    std::string bytes;
    try {
        bytes = platform::encodeJSON(value);
    } catch (const platform::ErrorException&) {
        return;
    }
    // The store keeps the entry for the run even when its file cannot be written, so the download
    // step reads what the decision saved; like the encoding failure, that is not reported.
    (void)defaults.setData(key, bytes);
}

std::optional<update_client::FileModel> codable(const platform::UserDefaults& defaults,
                                                const std::string& key) {
    const std::optional<std::string> bytes = defaults.data(key);
    if (!bytes) return std::nullopt;
    try {
        return platform::decodeJSON<update_client::FileModel>(*bytes);
    } catch (const platform::ErrorException&) {
        return std::nullopt;
    }
}

}  // namespace installer
