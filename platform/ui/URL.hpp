#pragma once

#include <QUrl>
#include <optional>
#include <string>

namespace platform::ui {

// A web address made from a text.
class URL {
public:
    // None when the text is no valid address.
    static std::optional<URL> fromString(const std::string& text);

    std::string absoluteString() const { return url_.toString().toStdString(); }
    const QUrl& qUrl() const { return url_; }

private:
    explicit URL(QUrl url) : url_(std::move(url)) {}
    QUrl url_;
};

}  // namespace platform::ui
