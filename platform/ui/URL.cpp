/*
 * Strict parsing refuses malformed text that Qt's default mode would try to repair.
 */
#include "platform/ui/URL.hpp"

namespace platform::ui {

std::optional<URL> URL::fromString(const std::string& text) {
    QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    return URL(std::move(url));
}

}  // namespace platform::ui
