#pragma once

#include <QPointer>
#include <QWidget>
#include <optional>

namespace platform::ui {

// Width and height in points.
struct Size {
    double width = 0;
    double height = 0;
};

// A view of a window: a handle on one widget, which the widget tree owns.
class View {
public:
    explicit View(QWidget* widget) : widget_(widget) {}

    QWidget* widget() const { return widget_; }

    // The view that holds this one; none for a window's outermost widget.
    std::optional<View> superview() const;
    // Lays out this view and every view below it now, so that their sizes are current.
    void layoutSubtreeIfNeeded() const;
    // The smallest size that the view's layout allows.
    Size fittingSize() const;

private:
    QPointer<QWidget> widget_;
};

}  // namespace platform::ui
