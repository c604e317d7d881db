/*
 * Parses the address strictly, so malformed text returns false and the desktop is not asked at
 * all.
 */
#include "platform/ui/Workspace.hpp"

#include <QDesktopServices>
#include <QUrl>

namespace platform::ui {

bool openURL(const std::string& address) {
    const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    if (!url.isValid()) return false;
    return QDesktopServices::openUrl(url);
}

}  // namespace platform::ui
