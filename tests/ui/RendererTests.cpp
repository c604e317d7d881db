/*
 * Renders view descriptions into Qt widgets and checks the sizes, positions, pixels and texts that
 * result. Tests of geometry go through laidOut(), which gives the widget its fitting size and lays
 * out its children without a window. For content, box() supplies an empty view of a known size,
 * and Images writes picture files to a temporary folder that its bundle reads.
 */
#include "platform/ui/Renderer.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>

#include "platform/ui/View.hpp"
#include "tests/support/Fixtures.hpp"

using namespace platform::ui;

namespace {

// A folder of images, as a bundle's resources.
struct Images {
    test_support::TempDir dir;
    // Nothing here creates the file `executable`; its path tells the bundle which folder to look
    // in.
    platform::Bundle bundle = platform::Bundle::containing(dir.path() / "executable");

    // An image whose left half is red and right half blue.
    void add(const std::string& name, QSize size) {
        QImage image(size, QImage::Format_RGB32);
        for (int x = 0; x < size.width(); ++x) {
            for (int y = 0; y < size.height(); ++y) {
                image.setPixelColor(x, y, x < size.width() / 2 ? Qt::red : Qt::blue);
            }
        }
        ASSERT_TRUE(image.save(QString::fromStdString((dir.path() / (name + ".png")).string())));
    }
};

// Lays the widget out at its fitting size, as a window would.
std::unique_ptr<QWidget> laidOut(std::unique_ptr<QWidget> widget) {
    const Size size = View(widget.get()).fittingSize();
    widget->resize(static_cast<int>(size.width), static_cast<int>(size.height));
    View(widget.get()).layoutSubtreeIfNeeded();
    return widget;
}

// A widget of a fixed size standing for any content.
AnyView box(double width, double height) {
    return AnyView(VStack{}).frame(width, height);
}

}  // namespace

TEST(Renderer, AResizableImageIsStretchedOverItsFrameWhateverItsOwnSize) {
    Images images;
    images.add("wide", QSize(2, 1));
    images.add("tall", QSize(40, 300));
    // The name `missing` has no file; its frame must still measure 128 by 128, but there are no
    // pixels to compare.
    for (const char* name : {"wide", "tall", "missing"}) {
        SCOPED_TRACE(name);
        const auto widget =
            laidOut(render(AnyView(Image(name).resizable()).frame(128, 128), images.bundle));
        EXPECT_EQ(View(widget.get()).fittingSize(), (Size{128, 128}));
        EXPECT_EQ(widget->size(), QSize(128, 128));
        if (std::string(name) == "missing") continue;
        const QImage shot = widget->grab().toImage();
        // The samples lie 5 pixels in from each side of the 128-pixel frame (127 - 5 = 122), far
        // from the seam at 64 where scaling may blend the colours.
        EXPECT_EQ(shot.pixelColor(5, 5), QColor(Qt::red));
        EXPECT_EQ(shot.pixelColor(5, 122), QColor(Qt::red));
        EXPECT_EQ(shot.pixelColor(122, 5), QColor(Qt::blue));
        EXPECT_EQ(shot.pixelColor(122, 122), QColor(Qt::blue));
    }
}

TEST(Renderer, AnImageThatIsNotResizableKeepsItsOwnSize) {
    Images images;
    images.add("logo", QSize(30, 20));
    const auto widget = laidOut(render(AnyView(Image("logo")).frame(128, 128), images.bundle));
    const QWidget* image = widget->findChild<QWidget*>();
    ASSERT_TRUE(image);
    // Centred in the frame at its own size: (128 - 30) / 2 = 49 and (128 - 20) / 2 = 54.
    EXPECT_EQ(image->geometry(), QRect(49, 54, 30, 20));
}

TEST(Renderer, AMarginAddsItsLengthOnItsEdgesOnly) {
    // A margin of 32 around a 50 by 20 box: all edges give 50 + 64 = 114 by 20 + 64 = 84, the top
    // alone a height of 20 + 32 = 52, leading and trailing together only the width of 114.
    const struct {
        EdgeSet edges;
        Size expected;
    } rows[] = {
        {EdgeSet::all(), {114, 84}},
        {EdgeSet{static_cast<unsigned>(Edge::top)}, {50, 52}},
        {EdgeSet{static_cast<unsigned>(Edge::leading) | static_cast<unsigned>(Edge::trailing)},
         {114, 20}},
        {EdgeSet{}, {50, 20}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.edges.bits);
        const auto widget = laidOut(render(box(50, 20).padding(row.edges, 32)));
        EXPECT_EQ(View(widget.get()).fittingSize(), row.expected);
        const QWidget* content = widget->findChild<QWidget*>();
        ASSERT_TRUE(content);
        EXPECT_EQ(content->pos(), QPoint(row.edges.contains(Edge::leading) ? 32 : 0,
                                         row.edges.contains(Edge::top) ? 32 : 0));
    }
}

TEST(Renderer, AStackPlacesItsChildrenInOrderAlignedAndSpaced) {
    // The second box is 40 wide in a stack 100 wide, so centring puts it at (100 - 40) / 2 = 30
    // and trailing at 60. Its y is the first box's height of 10 plus the spacing: 18 without a
    // given spacing means a default of 8.
    const struct {
        HorizontalAlignment alignment;
        std::optional<double> spacing;
        QRect second;
    } rows[] = {
        {HorizontalAlignment::center, std::nullopt, QRect(30, 18, 40, 10)},
        {HorizontalAlignment::leading, 0.0, QRect(0, 10, 40, 10)},
        {HorizontalAlignment::trailing, 4.0, QRect(60, 14, 40, 10)},
    };
    for (const auto& row : rows) {
        const auto widget =
            laidOut(render(VStack{row.alignment, row.spacing, {box(100, 10), box(40, 10)}}));
        const auto children = widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        ASSERT_EQ(children.size(), 2);
        EXPECT_EQ(children[0]->geometry(), QRect(0, 0, 100, 10));
        EXPECT_EQ(children[1]->geometry(), row.second);
    }
}

TEST(Renderer, ATextShowsItsKeyAsPlainTextInItsStyle) {
    const auto plain = render(Text("<b>Установка...</b>"));
    const auto titled = render(Text("Установка...").font(Font::title2));
    const auto* plainLabel = qobject_cast<QLabel*>(plain.get());
    const auto* titledLabel = qobject_cast<QLabel*>(titled.get());
    ASSERT_TRUE(plainLabel && titledLabel);
    EXPECT_EQ(plainLabel->text().toStdString(), "<b>Установка...</b>");
    EXPECT_EQ(plainLabel->textFormat(), Qt::PlainText);
    EXPECT_EQ(titledLabel->font().pixelSize(), kTitle2PixelSize);
    EXPECT_NE(plainLabel->font().pixelSize(), kTitle2PixelSize);
}

TEST(Renderer, TheOnAppearActionRunsEachTimeTheContentComesOnScreen) {
    int appeared = 0;
    QWidget window;
    auto* content = render(box(10, 10).onAppear([&] { ++appeared; })).release();
    // From here the window owns the released widget. Being hidden, it does not yet bring the
    // content on screen.
    content->setParent(&window);
    EXPECT_EQ(appeared, 0);
    window.show();
    EXPECT_EQ(appeared, 1);
    window.hide();
    EXPECT_EQ(appeared, 1);
    window.show();
    EXPECT_EQ(appeared, 2);
}

namespace {
struct Counted {
    // A pointer, because body() is const and the count has to reach the test from whatever copy
    // the AnyView holds.
    int* builds;
    AnyView body() const {
        ++*builds;
        return Text("built");
    }
};
}  // namespace

TEST(Renderer, AViewOfTheProgramsOwnIsBuiltWhenRendered) {
    int builds = 0;
    const AnyView view = Counted{&builds};
    EXPECT_EQ(builds, 0);
    const auto widget = render(view);
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(qobject_cast<QLabel*>(widget.get())->text(), "built");
}
