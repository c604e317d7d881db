/*
 * Checks what finishing the launch does to the application's first window: centring, autosave
 * name, cleared resizable bit and a size fitted to the content. Windows register themselves with
 * the shared Application when built, so the delegate is handed none. The fixture makes a new
 * ScopedHome and delegate for each test, and the tests read the outcome from the window and the
 * user defaults.
 */
#include "app/AppDelegate.hpp"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

#include "platform/foundation/UserDefaults.hpp"
#include "platform/ui/Window.hpp"
#include "tests/support/Fixtures.hpp"

using namespace platform::ui;

namespace {

constexpr const char* kFrameKey = "NSWindow Frame MainWindow";

// Content whose fitting size is known: a 150 by 90 box in a margin of 10.
std::unique_ptr<QWidget> content() {
    auto widget = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(widget.get());
    layout->setContentsMargins(10, 10, 10, 10);
    auto* box = new QWidget;
    box->setFixedSize(150, 90);
    layout->addWidget(box);
    return widget;
}

// Repeats the sum in Window::center(): in a free area 800 wide starting at 0, a width of 400 gives
// x = (800 - 400) / 2 = 200.
QPoint centredOnScreen(QSize size) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    return {area.x() + (area.width() - size.width()) / 2,
            area.y() + (area.height() - size.height()) / 2};
}

// setFixedSize() sets both limits to one size, while a resizable window has them far apart.
bool isFixed(const Window& window) {
    return window.widget()->minimumSize() == window.widget()->maximumSize();
}

class AppDelegateTest : public ::testing::Test {
protected:
    test_support::ScopedHome home;
    app::AppDelegate delegate;
};

}  // namespace

TEST_F(AppDelegateTest, WithoutAWindowNothingHappens) {
    ASSERT_TRUE(Application::shared().windows().empty());
    delegate.applicationDidFinishLaunching();
    EXPECT_FALSE(platform::UserDefaults::standard().string(kFrameKey));
}

TEST_F(AppDelegateTest, TheFirstWindowIsCentredNamedFixedAndSizedToItsContent) {
    Window window;
    window.setContentView(content());
    window.widget()->resize(400, 300);
    Window second;
    second.widget()->resize(400, 300);

    delegate.applicationDidFinishLaunching();

    EXPECT_EQ(window.frameAutosaveName(), "MainWindow");
    // The box with its margins: 150 + 2 * 10 by 90 + 2 * 10.
    EXPECT_EQ(window.widget()->size(), QSize(170, 110));
    EXPECT_TRUE(isFixed(window));
    // Centred at the size it had then; the new size keeps the top left corner.
    EXPECT_EQ(window.widget()->pos(), centredOnScreen(QSize(400, 300)));
    EXPECT_EQ(second.frameAutosaveName(), "");
    EXPECT_FALSE(isFixed(second));
}

TEST_F(AppDelegateTest, AWindowWithoutContentIsSetUpButKeepsItsSize) {
    Window window;
    window.widget()->resize(400, 300);
    delegate.applicationDidFinishLaunching();
    EXPECT_EQ(window.frameAutosaveName(), "MainWindow");
    EXPECT_EQ(window.widget()->size(), QSize(400, 300));
    EXPECT_TRUE(isFixed(window));
    EXPECT_EQ(window.widget()->pos(), centredOnScreen(QSize(400, 300)));
}

TEST_F(AppDelegateTest, OnlyTheResizableBitIsCleared) {
    // resizable is 8, so the second mask is 13 and must become 5; 3 and 0 lack the bit and must
    // come back unchanged.
    const unsigned long masks[] = {resizable, resizable | 0b101, 0b011, 0};
    for (const unsigned long mask : masks) {
        SCOPED_TRACE(mask);
        Window window;
        window.setStyleMask(mask);
        delegate.applicationDidFinishLaunching();
        EXPECT_EQ(window.styleMask(), mask & ~static_cast<unsigned long>(resizable));
    }
}

TEST_F(AppDelegateTest, TheFrameOfTheLastRunComesBackUnderMainWindow) {
    {
        Window window;
        window.setContentView(content());
        delegate.applicationDidFinishLaunching();
        window.widget()->move(40, 50);
        // The destructor saves the frame only of a visible window, so it has to be shown first.
        window.makeKeyAndOrderFront();
    }  // closing the window keeps its frame
    EXPECT_EQ(platform::UserDefaults::standard().string(kFrameKey), "40 50 170 110");

    Window window;
    window.setContentView(content());
    delegate.applicationDidFinishLaunching();
    // The content alone would give the same size again, so it is the position that shows the
    // stored frame was used.
    EXPECT_EQ(window.widget()->pos(), QPoint(40, 50));
    EXPECT_EQ(window.widget()->size(), QSize(170, 110));
}
