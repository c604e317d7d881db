/*
 * Reads and lays out a widget through a QPointer, which turns null when the widget is destroyed;
 * the methods then give none or a zero size, or do nothing.
 */
#include "platform/ui/View.hpp"

#include <QLayout>

namespace platform::ui {

std::optional<View> View::superview() const {
    if (!widget_ || widget_->isWindow() || !widget_->parentWidget()) return std::nullopt;
    return View(widget_->parentWidget());
}

void View::layoutSubtreeIfNeeded() const {
    if (!widget_) return;
    // Innermost first, so that each layout sees the current sizes of the ones it holds.
    const auto children = widget_->findChildren<QWidget*>();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if ((*it)->layout()) (*it)->layout()->activate();
    }
    if (widget_->layout()) widget_->layout()->activate();
}

Size View::fittingSize() const {
    if (!widget_) return {};
    // Takes the larger value per axis: a hint of 80 by 20 and a minimum of 50 by 30 give 80 by 30.
    QSize size = widget_->minimumSizeHint().expandedTo(widget_->minimumSize());
    size = size.expandedTo(QSize(0, 0));
    return {static_cast<double>(size.width()), static_cast<double>(size.height())};
}

}  // namespace platform::ui
