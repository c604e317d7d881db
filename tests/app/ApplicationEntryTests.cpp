#include <gtest/gtest.h>

#include <QLabel>

#include "app/Tolvera_DuderApp.hpp"
#include "platform/ui/Renderer.hpp"
#include "platform/ui/Window.hpp"
#include "tests/support/Fixtures.hpp"

using namespace platform::ui;

TEST(ApplicationEntry, EachContentIsANewInstallerAndViewOnTheRunsOneServices) {
    const app::ContentView first = app::Tolvera_DuderApp::content();
    const app::ContentView second = app::Tolvera_DuderApp::content();
    ASSERT_TRUE(first.installer && second.installer);
    EXPECT_NE(first.installer, second.installer);
    ASSERT_TRUE(first.installer->networkService && first.installer->downloadService);
    EXPECT_EQ(first.installer->networkService, second.installer->networkService);
    EXPECT_EQ(first.installer->downloadService, second.installer->downloadService);

    EXPECT_FALSE(first.errorText.get());
    first.errorText.set("text");
    EXPECT_FALSE(second.errorText.get());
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
        SCOPED_TRACE(row.status + std::to_string(row.folder + 2 * row.runtime + 4 * row.launcher));
        test_support::ScopedHome home;
        if (row.folder) std::filesystem::create_directories(home.dataFolder() / "java/bin");
        if (row.runtime) test_support::writeFile(home.dataFolder() / "java/bin/java", "");
        if (row.launcher) test_support::writeFile(home.dataFolder() / "Tolvera.jar", "");

        const auto content = render(app::Tolvera_DuderApp().body().makeContent());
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
    window.setContentView(render(app::Tolvera_DuderApp().body().makeContent()));
    window.widget()->resize(600, 500);
    app::AppDelegate().applicationDidFinishLaunching();

    const QLabel* status = window.widget()->findChild<QLabel*>();
    ASSERT_TRUE(status);
    const QSize text = status->sizeHint();
    const QSize expected(std::max(128, text.width()) + 64,
                         128 + static_cast<int>(kDefaultStackSpacing) + text.height() + 64);
    EXPECT_EQ(window.widget()->size(), expected);
    EXPECT_EQ(window.widget()->minimumSize(), expected);
    EXPECT_EQ(window.widget()->maximumSize(), expected);
    EXPECT_EQ(window.styleMask() & resizable, 0u);
    EXPECT_EQ(window.frameAutosaveName(), "MainWindow");
}
