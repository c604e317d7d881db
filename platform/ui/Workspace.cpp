#include "platform/ui/Workspace.hpp"

#include <QDesktopServices>

namespace platform::ui {

Workspace& Workspace::shared() {
    static Workspace workspace;
    return workspace;
}

bool Workspace::openURL(const URL& url) const {
    return QDesktopServices::openUrl(url.qUrl());
}

}  // namespace platform::ui
