/*
 * Turns a view tree into a tree of Qt widgets. Builder visits the element of each node and builds
 * its content first, then puts the finished child in a layout. Whether a view stretches is passed
 * upward through the size policy: Ignored marks a flexible widget, and the parent reads it to
 * choose between filling and aligning. Widgets travel as unique_ptr until a layout hands them to
 * their parent widget.
 */
#include "platform/ui/Renderer.hpp"

#include <qdrawutil.h>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QShowEvent>
#include <QVBoxLayout>
#include <cmath>

namespace platform::ui {

namespace {

// Rounds to the nearest whole number, halves away from zero: 2.5 gives 3.
int pixels(double points) {
    return static_cast<int>(std::lround(points));
}

class ImageWidget final : public QWidget {
public:
    ImageWidget(const Image& image, QPixmap pixmap) : image_(image), pixmap_(std::move(pixmap)) {
        // A resizable image takes whatever space it is given; otherwise it keeps its own size.
        if (image_.isResizable) {
            // Ignored makes layouts disregard the size hint, and it is the mark that isFlexible()
            // looks for.
            setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        } else {
            setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        }
    }

    QSize sizeHint() const override { return pixmap_.isNull() ? QSize(0, 0) : pixmap_.size(); }

protected:
    void paintEvent(QPaintEvent*) override {
        if (pixmap_.isNull()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        if (!image_.isResizable) {
            painter.drawPixmap(0, 0, pixmap_);
            return;
        }
        const EdgeInsets& caps = image_.capInsets;
        // QMargins takes left, top, right, bottom, an order different from that of EdgeInsets.
        const QMargins margins(pixels(caps.leading), pixels(caps.top), pixels(caps.trailing),
                               pixels(caps.bottom));
        const Qt::TileRule rule =
            image_.resizingMode == ResizingMode::tile ? Qt::RepeatTile : Qt::StretchTile;
        // The same margins cut both source and target, so the corners keep their size. With side
        // caps of 10, an image 30 wide drawn 100 wide has its middle 10 pixels cover 80.
        qDrawBorderPixmap(&painter, rect(), margins, pixmap_, pixmap_.rect(), margins,
                          QTileRules(rule));
    }

private:
    Image image_;
    QPixmap pixmap_;
};

class OnAppearWidget final : public QWidget {
public:
    explicit OnAppearWidget(std::function<void()> action) : action_(std::move(action)) {}

protected:
    // Qt sends a show that is not spontaneous just before the widget appears, so the action runs
    // ahead of the first paint.
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        // A spontaneous show is the window system's (a window restored from the dock, say); the
        // view came on screen when the program showed it.
        if (!event->spontaneous() && action_) action_();
    }

private:
    std::function<void()> action_;
};

// One axis is enough to test, since the widgets built here are Ignored in both directions or in
// neither.
bool isFlexible(const QWidget& widget) {
    return widget.sizePolicy().horizontalPolicy() == QSizePolicy::Ignored;
}

Qt::Alignment horizontal(HorizontalAlignment alignment) {
    switch (alignment) {
        case HorizontalAlignment::leading:
            return Qt::AlignLeft;
        case HorizontalAlignment::center:
            return Qt::AlignHCenter;
        case HorizontalAlignment::trailing:
            return Qt::AlignRight;
    }
    return Qt::AlignHCenter;
}

Qt::Alignment vertical(VerticalAlignment alignment) {
    switch (alignment) {
        case VerticalAlignment::top:
            return Qt::AlignTop;
        case VerticalAlignment::center:
            return Qt::AlignVCenter;
        case VerticalAlignment::bottom:
            return Qt::AlignBottom;
    }
    return Qt::AlignVCenter;
}

// A widget holding one child. A flexible child fills it; any other is placed at its own size. A
// wrapper of no fixed size of its own is as flexible as its child.
std::unique_ptr<QWidget> wrap(std::unique_ptr<QWidget> wrapper, std::unique_ptr<QWidget> child,
                              Qt::Alignment alignment, const QMargins& margins = {}) {
    auto* layout = new QVBoxLayout(wrapper.get());
    layout->setContentsMargins(margins);
    layout->setSpacing(0);
    const bool flexible = isFlexible(*child);
    // By default the minimum is zero and the maximum very large, so the two are equal only once
    // setFixedSize() was called, as for a Frame.
    const bool fixed = wrapper->minimumSize() == wrapper->maximumSize();
    // Lets a resizable image inside padding still stretch in a stack; a frame ends this, its size
    // being set.
    if (flexible && !fixed) wrapper->setSizePolicy(child->sizePolicy());
    // The wrapper owns the child from here on. An empty alignment lets the child fill the cell.
    layout->addWidget(child.release(), 0, flexible ? Qt::Alignment() : alignment);
    return wrapper;
}

class Builder {
public:
    explicit Builder(const platform::Bundle& bundle) : bundle_(bundle) {}

    std::unique_ptr<QWidget> build(const AnyView& view) const {
        // The cast gives std::visit the variant that Element derives from; an element kind without
        // a make() overload would not compile.
        return std::visit([this](const auto& element) { return make(element); },
                          static_cast<const Element::variant&>(view.element()));
    }

private:
    std::unique_ptr<QWidget> make(const Image& image) const {
        QPixmap pixmap;
        // With no such resource the pixmap stays null: the widget then has a size hint of zero and
        // paints nothing.
        if (const auto file = bundle_.urlForResource(image.name, "png")) {
            pixmap.load(QString::fromStdString(file->string()));
        }
        return std::make_unique<ImageWidget>(image, std::move(pixmap));
    }

    std::unique_ptr<QWidget> make(const Text& text) const {
        auto label = std::make_unique<QLabel>(QString::fromStdString(text.key));
        // Otherwise Qt would guess from the text whether it is markup.
        label->setTextFormat(Qt::PlainText);
        if (text.style) {
            QFont font = label->font();
            switch (*text.style) {
                case Font::title2:
                    font.setPixelSize(kTitle2PixelSize);
                    break;
            }
            label->setFont(font);
        }
        return label;
    }

    std::unique_ptr<QWidget> make(const VStack& stack) const {
        auto widget = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(widget.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // A spacing of 0 is kept; only an absent one becomes 8.
        layout->setSpacing(pixels(stack.spacing.value_or(kDefaultStackSpacing)));
        for (const AnyView& child : stack.children) {
            std::unique_ptr<QWidget> built = build(child);
            // The stack's own widget keeps the default policy, so it counts as not flexible even
            // when a child is.
            const bool flexible = isFlexible(*built);
            layout->addWidget(built.release(), 0,
                              flexible ? Qt::Alignment() : horizontal(stack.alignment));
        }
        return widget;
    }

    std::unique_ptr<QWidget> make(const Frame& frame) const {
        auto widget = std::make_unique<QWidget>();
        // Must come before wrap(), which tells a fixed wrapper by its minimum and maximum sizes.
        widget->setFixedSize(pixels(frame.width), pixels(frame.height));
        return wrap(std::move(widget), build(frame.content),
                    horizontal(frame.alignment.horizontal) | vertical(frame.alignment.vertical));
    }

    std::unique_ptr<QWidget> make(const Padding& padding) const {
        const int length = pixels(padding.length);
        // With only top and leading set and a length of 20, the left and top margins are 20 and
        // the others 0.
        const auto edge = [&](Edge e) { return padding.edges.contains(e) ? length : 0; };
        return wrap(std::make_unique<QWidget>(), build(padding.content), Qt::AlignCenter,
                    QMargins(edge(Edge::leading), edge(Edge::top), edge(Edge::trailing),
                             edge(Edge::bottom)));
    }

    std::unique_ptr<QWidget> make(const OnAppear& onAppear) const {
        return wrap(std::make_unique<OnAppearWidget>(onAppear.action), build(onAppear.content),
                    Qt::AlignCenter);
    }

    // The body is asked for once per render, and its root widget stands for the custom view.
    std::unique_ptr<QWidget> make(const Custom& custom) const { return build(custom.build()); }

    // Needed only while building: the widgets keep copies of what they use.
    const platform::Bundle& bundle_;
};

}  // namespace

std::unique_ptr<QWidget> render(const AnyView& view, const platform::Bundle& bundle) {
    // The root widget has no parent, so the caller owns it and, through it, all the widgets below.
    return Builder(bundle).build(view);
}

}  // namespace platform::ui
