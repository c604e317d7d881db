/*
 * Implements the modifiers of view values. Each leaves its receiver as it was: those of AnyView
 * wrap it in a new node, the others return a changed copy.
 */
#include "platform/ui/AnyView.hpp"

namespace platform::ui {

AnyView AnyView::frame(double width, double height, Alignment alignment) const {
    return Frame{*this, width, height, alignment};
}

// Order counts: padding of 10 on all edges around a frame 100 wide takes 120.
AnyView AnyView::padding(EdgeSet edges, double length) const {
    return Padding{*this, edges, length};
}

AnyView AnyView::onAppear(std::function<void()> action) const {
    return OnAppear{*this, std::move(action)};
}

Image Image::resizable(EdgeInsets insets, ResizingMode mode) const {
    Image image = *this;
    image.isResizable = true;
    image.capInsets = insets;
    image.resizingMode = mode;
    return image;
}

Text Text::font(Font font) const {
    Text text = *this;
    text.style = font;
    return text;
}

}  // namespace platform::ui
