#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <utility>

namespace platform::ui {

// A scene of one window whose content the builder gives; the builder runs once for each window
// made.
class WindowGroup {
public:
    explicit WindowGroup(std::function<std::unique_ptr<QWidget>()> content)
        : content_(std::move(content)) {}

    std::unique_ptr<QWidget> makeContent() const { return content_(); }

private:
    std::function<std::unique_ptr<QWidget>()> content_;
};

}  // namespace platform::ui
