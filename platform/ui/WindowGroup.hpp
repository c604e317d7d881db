#pragma once

#include <functional>
#include <utility>

#include "platform/ui/AnyView.hpp"

namespace platform::ui {

// A scene of one window whose content the builder gives; the builder runs once for each window
// made.
class WindowGroup {
public:
    template <class Builder>
    explicit WindowGroup(Builder content)
        : content_([content = std::move(content)] { return AnyView(content()); }) {}

    AnyView makeContent() const { return content_(); }

private:
    std::function<AnyView()> content_;
};

}  // namespace platform::ui
