/*
 * Drives Window objects and checks the Qt widget underneath: flags, size limits, position and
 * content. The frame tests also follow the route through the user defaults. A window given an
 * autosave name takes over a usable frame stored under that name, and its own frame is stored when
 * it is hidden or destroyed, as four numbers for x, y, width and height. Those tests use a
 * ScopedHome so that the settings live in a folder of their own, and inner scopes where a window's
 * destruction has to do the saving.
 */
#include "platform/ui/Window.hpp"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <filesystem>

#include "platform/foundation/UserDefaults.hpp"
#include "platform/ui/Application.hpp"
#include "tests/support/Fixtures.hpp"

using namespace platform::ui;

namespace {

std::unique_ptr<QWidget> fixedContent(QSize size) {
    auto widget = std::make_unique<QWidget>();
    widget->setFixedSize(size);
    return widget;
}

// Fixed means equal lower and upper size limits, which is how Qt's setFixedSize() also expresses
// it.
bool isFixed(const Window& window) {
    return window.widget()->minimumSize() == window.widget()->maximumSize();
}

}  // namespace

TEST(Window, TheResizableBitGivesTheWindowItsMaximiseButtonAndResizability) {
    // Bits other than the resizable one are kept, and change nothing.
    const unsigned long masks[] = {resizable, resizable | 0b111, 0b111, 0};
    for (const unsigned long mask : masks) {
        SCOPED_TRACE(mask);
        Window window;
        // A new window starts out resizable, so each pass begins from the same state whatever mask
        // the last one had.
        EXPECT_EQ(window.styleMask(), resizable);
        window.widget()->resize(300, 200);
        window.setStyleMask(mask);
        const Qt::WindowFlags flags = window.widget()->windowFlags();
        EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
        EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
        EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
        EXPECT_EQ(flags.testFlag(Qt::WindowMaximizeButtonHint), (mask & resizable) != 0);
        EXPECT_EQ(isFixed(window), (mask & resizable) == 0);
        EXPECT_EQ(window.styleMask(), mask);
    }
}

TEST(Window, ClearingTheResizableBitFixesTheSizeAndKeepsTheWindowOnScreen) {
    Window window;
    window.widget()->resize(300, 200);
    window.makeKeyAndOrderFront();
    window.setStyleMask(window.styleMask() & ~static_cast<unsigned long>(resizable));
    // Qt hides a widget when its window flags change, so setStyleMask() has to show it again if it
    // was on screen.
    EXPECT_TRUE(window.widget()->isVisible());
    EXPECT_TRUE(isFixed(window));
    EXPECT_EQ(window.widget()->size(), QSize(300, 200));
    // A fixed window still takes a new size from the program: the limits have to move along with
    // it, or the resize would be clamped to 300 by 200.
    window.setContentSize({220, 140});
    EXPECT_EQ(window.widget()->size(), QSize(220, 140));
    EXPECT_TRUE(isFixed(window));
    window.setStyleMask(resizable);
    EXPECT_FALSE(isFixed(window));
    window.setContentSize({250, 150});
    EXPECT_EQ(window.widget()->size(), QSize(250, 150));
}

TEST(Window, TheContentViewHangsInTheWindowsFrameAndFillsIt) {
    Window window;
    EXPECT_FALSE(window.contentView());
    auto content = fixedContent(QSize(120, 80));
    QWidget* widget = content.get();
    window.setContentView(std::move(content));

    const auto view = window.contentView();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->widget(), widget);
    const auto frame = view->superview();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->widget(), window.widget());
    EXPECT_FALSE(frame->superview());

    EXPECT_EQ(view->fittingSize().width, 120);
    EXPECT_EQ(view->fittingSize().height, 80);
    window.setContentSize(view->fittingSize());
    frame->layoutSubtreeIfNeeded();
    EXPECT_EQ(widget->geometry(), QRect(0, 0, 120, 80));
}

TEST(Window, CenterPlacesTheWindowInTheMiddleOfTheScreensFreeArea) {
    Window window;
    window.setContentSize({200, 100});
    window.center();
    const QRect area = window.widget()->screen()->availableGeometry();
    // frameGeometry() includes any title bar and borders, so the whole window is centred, not just
    // its content.
    EXPECT_EQ(window.widget()->frameGeometry().center(), area.center());
}

TEST(Window, TheApplicationListsItsWindowsOldestFirst) {
    EXPECT_TRUE(Application::shared().windows().empty());
    // On the heap, so that it can go before `second` and show that destruction takes a window off
    // the list.
    auto first = std::make_unique<Window>();
    Window second;
    EXPECT_EQ(Application::shared().windows(), (std::vector<Window*>{first.get(), &second}));
    first.reset();
    EXPECT_EQ(Application::shared().windows(), (std::vector<Window*>{&second}));
}

TEST(Window, TheAutosavedFrameIsKeptWhenTheWindowGoesAndComesBackUnderItsName) {
    test_support::ScopedHome home;
    const std::string key = "NSWindow Frame Main";
    {
        Window window;
        EXPECT_TRUE(window.setFrameAutosaveName("Main"));
        window.setContentSize({210, 120});
        window.widget()->move(30, 40);
        window.makeKeyAndOrderFront();
        Window other;
        // A name belongs to one living window at a time; the refused window is left without a name
        // to save under.
        EXPECT_FALSE(other.setFrameAutosaveName("Main"));
        EXPECT_EQ(other.frameAutosaveName(), "");
        window.widget()->hide();
        EXPECT_EQ(platform::UserDefaults::standard().string(key), "30 40 210 120");
        window.makeKeyAndOrderFront();
        window.widget()->move(50, 60);
    }
    EXPECT_EQ(platform::UserDefaults::standard().string(key), "50 60 210 120");

    Window resizableWindow;
    // The first window is gone by now, so its name is free again.
    EXPECT_TRUE(resizableWindow.setFrameAutosaveName("Main"));
    EXPECT_EQ(resizableWindow.widget()->pos(), QPoint(50, 60));
    EXPECT_EQ(resizableWindow.widget()->size(), QSize(210, 120));
}

TEST(Window, ASavedFrameThatFitsNoScreenIsNotRestored) {
    test_support::ScopedHome home;
    const std::string key = "NSWindow Frame Main";
    // One frame lies off the screen, one has no width, one lacks its size and one is not numeric.
    for (const char* saved : {"5000 5000 200 100", "10 10 0 100", "10 10", "nonsense"}) {
        SCOPED_TRACE(saved);
        // The result tests true on failure, hence ASSERT_FALSE. Each pass writes the key again,
        // whatever the previous window left there.
        ASSERT_FALSE(platform::UserDefaults::standard().setString(key, saved));
        Window window;
        window.widget()->move(70, 80);
        window.setContentSize({300, 200});
        EXPECT_TRUE(window.setFrameAutosaveName("Main"));
        EXPECT_EQ(window.widget()->pos(), QPoint(70, 80));
        EXPECT_EQ(window.widget()->size(), QSize(300, 200));
    }
}

TEST(Window, ASavedFrameWithANulInItIsNoFrame) {
    // The explicit length of 14 keeps the NUL, at which a plain literal would end. Up to its NUL
    // the second text is a valid frame, so a reader that stopped there would move the window to
    // 50, 60.
    for (const std::string& saved :
         {std::string("10 10\0 400 300", 14), std::string("50 60 210 120\0", 14)}) {
        SCOPED_TRACE(saved);
        // Another program's file, read afresh in a home of its own.
        test_support::ScopedHome home;
        std::filesystem::create_directories(home.path() / ".config");
        test_support::writeFile(home.path() / ".config" / "ui_tests.plist",
                                "<plist><dict><key>NSWindow Frame Main</key><string>" + saved +
                                    "</string></dict></plist>");
        Window window;
        window.setStyleMask(resizable);
        window.widget()->move(70, 80);
        window.setContentSize({300, 200});
        EXPECT_TRUE(window.setFrameAutosaveName("Main"));
        EXPECT_EQ(window.widget()->pos(), QPoint(70, 80));
        EXPECT_EQ(window.widget()->size(), QSize(300, 200));
    }
}

TEST(Window, ANonResizableWindowTakesOnlyThePositionOfItsSavedFrame) {
    test_support::ScopedHome home;
    ASSERT_FALSE(
        platform::UserDefaults::standard().setString("NSWindow Frame Main", "20 30 500 400"));
    Window window;
    window.setStyleMask(0);
    window.setContentSize({300, 200});
    EXPECT_TRUE(window.setFrameAutosaveName("Main"));
    EXPECT_EQ(window.widget()->pos(), QPoint(20, 30));
    EXPECT_EQ(window.widget()->size(), QSize(300, 200));
}

TEST(Window, AFrameThatDidNotChangeLeavesTheSettingsFileAlone) {
    test_support::ScopedHome home;
    // The store's file, named after this program, which has no bundle identifier.
    const auto file = home.path() / ".config" / "ui_tests.plist";
    {
        Window window;
        window.setContentSize({210, 120});
        window.widget()->move(30, 40);
        EXPECT_TRUE(window.setFrameAutosaveName("Main"));
        window.makeKeyAndOrderFront();
    }
    // A write puts a new file in place; the link keeps the one written now.
    const auto earlier = file.string() + ".earlier";
    // Throws if the first window stored nothing, since the file would not exist.
    std::filesystem::create_hard_link(file, earlier);

    {
        Window window;
        EXPECT_TRUE(window.setFrameAutosaveName("Main"));
        window.makeKeyAndOrderFront();
        window.widget()->hide();
        window.makeKeyAndOrderFront();
    }
    // Both paths still lead to one file, so showing, hiding and destroying the second window wrote
    // nothing: a replacement would have left only the link on the earlier file.
    EXPECT_TRUE(std::filesystem::equivalent(file, earlier));
    EXPECT_EQ(platform::UserDefaults::standard().string("NSWindow Frame Main"), "30 40 210 120");
}
