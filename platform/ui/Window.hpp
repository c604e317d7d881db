#pragma once

#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/View.hpp"

namespace platform::ui {

// The style bit of a window that the application changes, with the value AppKit gives it.
enum StyleMask : unsigned long {
    resizable = 1 << 3,
};

class WindowFrame;

// A top-level window. Its frame is a widget that holds the content view, filling it without a
// margin, so the content view's superview is the frame and the content size is the window's size.
// It has a title bar with close and minimise buttons, and starts resizable. Main thread only.
class Window {
public:
    Window();
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Places the window in the middle of its screen's free area.
    void center();

    // Restores the frame kept under this name in the user defaults, if any, and from now on keeps
    // the window's frame there whenever the window is hidden or goes away (as when the application
    // ends).
    bool setFrameAutosaveName(const std::string& name);
    const std::string& frameAutosaveName() const { return autosaveName_; }

    // The mask keeps every bit it is given; only the resizable bit changes the window.
    unsigned long styleMask() const { return styleMask_; }
    void setStyleMask(unsigned long mask);

    std::optional<View> contentView() const;
    // The window takes ownership of the widget.
    void setContentView(std::unique_ptr<QWidget> content);

    // The content area takes this size; without the resizable bit it is also the only size allowed.
    void setContentSize(Size size);

    // Shows the window in front of the others.
    void makeKeyAndOrderFront();

    QWidget* widget() const;

private:
    friend class WindowFrame;
    void applyStyle();
    void saveFrame() const;

    std::unique_ptr<WindowFrame> frame_;
    unsigned long styleMask_ = resizable;
    std::string autosaveName_;
};

}  // namespace platform::ui
