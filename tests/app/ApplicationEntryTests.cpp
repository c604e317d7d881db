/*
 * Builds the application's content and window from its entry type and checks how the parts are
 * wired, not how an installation runs. Files placed in a scoped home decide which status line
 * appears, and the last test passes a window through the launch set-up to check its final size.
 */
#include <gtest/gtest.h>

#include <QLabel>

#include "app/Tolvera_DuderApp.hpp"
#include "platform/ui/Window.hpp"
#include "tests/support/Fixtures.hpp"

using namespace platform::ui;

namespace {

// The reference cast throws std::bad_cast if the view holds another kind of installer, so the test
// fails instead of reading a wrong type.
const installer::InstallerService& serviceOf(const app::ContentView& view) {
    return *dynamic_cast<const app::ServiceInstaller&>(*view.installer).service;
}

}  // namespace

TEST(ApplicationEntry, EachContentIsANewInstallerAndViewOnTheRunsOneServices) {
    const app::ContentView first = app::Tolvera_DuderApp::content();
    const app::ContentView second = app::Tolvera_DuderApp::content();
    ASSERT_TRUE(first.installer && second.installer);
    EXPECT_NE(&serviceOf(first), &serviceOf(second));
    // Both must be set: two null pointers would also pass the equality checks below.
    ASSERT_TRUE(serviceOf(first).networkService && serviceOf(first).downloadService);
    EXPECT_EQ(serviceOf(first).networkService, serviceOf(second).networkService);
    EXPECT_EQ(serviceOf(first).downloadService, serviceOf(second).downloadService);

    EXPECT_FALSE(*first.errorText);
    *first.errorText = "text";
    EXPECT_FALSE(*second.errorText);
}

TEST(ApplicationEntry, TheStatusLineSaysWhetherRuntimeAndLauncherAreInPlace) {
    const struct {
        bool folder, runtime, launcher;
        const char* status;
    } rows[] = {
        {false, false, false, "Установка..."}, {true, false, false, "Установка..."},
        {true, true, false, "Установка..."},   {true, false, true, "Установка..."},
        {true, true, true, "Обновление..."},
    };
    for (const auto& row : rows) {
        // The number tells rows with the same status apart: folder adds 1, runtime 2 and launcher
        // 4, so folder and launcher without runtime read 5.
        SCOPED_TRACE(row.status + std::to_string(row.folder + 2 * row.runtime + 4 * row.launcher));
        test_support::ScopedHome home;
        if (row.folder) std::filesystem::create_directories(home.dataFolder() / "java/bin");
        if (row.runtime) test_support::writeFile(home.dataFolder() / "java/bin/java", "");
        if (row.launcher) test_support::writeFile(home.dataFolder() / "Tolvera.jar", "");

        const auto content = app::Tolvera_DuderApp().body().makeContent();
        const auto* status = content->findChild<QLabel*>();
        ASSERT_TRUE(status);
        EXPECT_EQ(status->text().toStdString(), row.status);
    }
}

// The application's window as the set-up after launching leaves it: as large as the logo and the
// status line with their margin, and no larger or smaller.
TEST(ApplicationEntry, TheWindowFitsItsContentAndCannotBeResized) {
    test_support::ScopedHome home;
    Window window;
    window.setContentView(app::Tolvera_DuderApp().body().makeContent());
    // Starts larger than the content is expected to need, so the set-up has to change the size.
    window.widget()->resize(600, 500);
    app::AppDelegate().applicationDidFinishLaunching();

    const QLabel* status = window.widget()->findChild<QLabel*>();
    ASSERT_TRUE(status);
    const QSize text = status->sizeHint();
    // The 64 is a margin of 32 on both sides and the 8 is the gap under the 128 logo: a text of 90
    // by 20 gives 192 by 220.
    const QSize expected(std::max(128, text.width()) + 64, 128 + 8 + text.height() + 64);
    EXPECT_EQ(window.widget()->size(), expected);
    EXPECT_EQ(window.widget()->minimumSize(), expected);
    EXPECT_EQ(window.widget()->maximumSize(), expected);
    EXPECT_EQ(window.styleMask() & resizable, 0u);
    EXPECT_EQ(window.frameAutosaveName(), "MainWindow");
}
