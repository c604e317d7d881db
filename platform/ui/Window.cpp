#include "platform/ui/Window.hpp"

#include <QGuiApplication>
#include <QHideEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <cmath>
#include <sstream>

#include "platform/foundation/UserDefaults.hpp"
#include "platform/ui/Application.hpp"

namespace platform::ui {

class WindowFrame final : public QWidget {
public:
    explicit WindowFrame(Window& owner) : owner_(owner) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }

protected:
    void hideEvent(QHideEvent* event) override {
        owner_.saveFrame();
        QWidget::hideEvent(event);
    }

private:
    Window& owner_;
};

Window::Window() : frame_(std::make_unique<WindowFrame>(*this)) {
    applyStyle();
    Application::shared().add(this);
}

Window::~Window() {
    Application::shared().remove(this);
    if (frame_->isVisible()) saveFrame();
    frame_.reset();
}

QWidget* Window::widget() const {
    return frame_.get();
}

void Window::center() {
    const QScreen* screen = frame_->screen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QRect frame = frame_->frameGeometry();
    frame_->move(area.x() + (area.width() - frame.width()) / 2,
                 area.y() + (area.height() - frame.height()) / 2);
}

void Window::setStyleMask(unsigned long mask) {
    styleMask_ = mask;
    applyStyle();
}

void Window::applyStyle() {
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint;
    if (styleMask_ & resizable) flags |= Qt::WindowMaximizeButtonHint;
    if (frame_->windowFlags() != flags) {
        // New flags take a visible window off the screen; it comes back as it was.
        const bool visible = frame_->isVisible();
        frame_->setWindowFlags(flags);
        if (visible) frame_->show();
    }
    if (styleMask_ & resizable) {
        frame_->setMinimumSize(0, 0);
        frame_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        frame_->setFixedSize(frame_->size());
    }
}

std::optional<View> Window::contentView() const {
    QLayoutItem* item = frame_->layout()->itemAt(0);
    if (!item || !item->widget()) return std::nullopt;
    return View(item->widget());
}

void Window::setContentView(std::unique_ptr<QWidget> content) {
    QLayout* layout = frame_->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (content) layout->addWidget(content.release());
}

void Window::setContentSize(Size size) {
    const QSize target(static_cast<int>(std::lround(size.width)),
                       static_cast<int>(std::lround(size.height)));
    if (styleMask_ & resizable) {
        frame_->resize(target);
    } else {
        frame_->setFixedSize(target);
    }
}

void Window::makeKeyAndOrderFront() {
    frame_->show();
    frame_->raise();
    frame_->activateWindow();
}

namespace {

std::string frameKey(const std::string& name) {
    return "NSWindow Frame " + name;
}

// "x y width height": the frame's position and the content's size, in points. Text from the
// settings file may hold a NUL, where a C reader of it would stop: such text is no frame.
std::optional<QRect> parseFrame(const std::string& text) {
    if (text.find('\0') != std::string::npos) return std::nullopt;
    std::istringstream in(text);
    int x, y, width, height;
    if (!(in >> x >> y >> width >> height) || width <= 0 || height <= 0) return std::nullopt;
    return QRect(x, y, width, height);
}

}  // namespace

bool Window::setFrameAutosaveName(const std::string& name) {
    for (const Window* other : Application::shared().windows()) {
        if (other != this && !name.empty() && other->autosaveName_ == name) return false;
    }
    autosaveName_ = name;
    if (name.empty()) return true;
    const auto saved = platform::UserDefaults::standard().string(frameKey(name));
    const auto frame = saved ? parseFrame(*saved) : std::nullopt;
    // A frame from a screen that is gone would put the window out of reach.
    if (!frame || !QGuiApplication::screenAt(frame->center())) return true;
    frame_->move(frame->topLeft());
    if (styleMask_ & resizable) frame_->resize(frame->size());
    return true;
}

void Window::saveFrame() const {
    if (autosaveName_.empty()) return;
    const QPoint position = frame_->pos();
    const QSize size = frame_->size();
    std::ostringstream text;
    text << position.x() << ' ' << position.y() << ' ' << size.width() << ' ' << size.height();
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    const std::string key = frameKey(autosaveName_);
    // Every write replaces the whole file and flushes it to disk; an unchanged frame needs none.
    if (defaults.string(key) == text.str()) return;
    // Without a stored frame the window is simply centred again next time.
    (void)defaults.setString(key, text.str());
}

}  // namespace platform::ui
