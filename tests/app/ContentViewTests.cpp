/*
 * Builds the view's widget without running an installation and checks its text, logo and layout. A
 * scripted installer answers whether everything is installed, and the logo comes from an image
 * painted by the test into a temporary bundle folder. Sizes and positions are read from widgets
 * that are never shown, so the tests bring the layout up to date themselves.
 */
#include "app/ContentView.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QLayout>

#include "tests/app/Scripted.hpp"
#include "tests/support/Fixtures.hpp"

using app_test::Log;
using app_test::ScriptedDesktop;
using app_test::ScriptedInstaller;

namespace {

// The order of the members matters: the installer and desktop are built on the log, and the view
// on both.
struct Rig {
    Log log;
    std::shared_ptr<ScriptedInstaller> installer = std::make_shared<ScriptedInstaller>(log);
    app::ContentView view{installer, std::make_shared<ScriptedDesktop>(log)};
};

// A folder of images, as a bundle's resources.
struct Images {
    test_support::TempDir dir;
    platform::Bundle bundle = platform::Bundle::containing(dir.path() / "executable");

    // A logo whose left half is red and right half blue.
    void add(QSize size) {
        QImage image(size, QImage::Format_RGB32);
        for (int x = 0; x < size.width(); ++x) {
            for (int y = 0; y < size.height(); ++y) {
                image.setPixelColor(x, y, x < size.width() / 2 ? Qt::red : Qt::blue);
            }
        }
        // On failure ASSERT_TRUE leaves only add(), not the test that called it.
        ASSERT_TRUE(
            image.save(QString::fromStdString((dir.path() / "Launcher_logo.png").string())));
    }
};

}  // namespace

TEST(ContentView, TheStatusIsJudgedAtEachBuildAndTheErrorTextIsShownNowhere) {
    Rig rig;
    // A copy of the view shares the error text, so a write through one is seen through the other.
    const app::ContentView copy = rig.view;
    *copy.errorText = "Ошибка при создании папки";
    EXPECT_EQ(*rig.view.errorText, "Ошибка при создании папки");

    for (const bool installed : {false, true}) {
        SCOPED_TRACE(installed);
        rig.installer->installed = installed;
        const auto widget = rig.view.body();
        EXPECT_EQ(rig.installer->statusQueries, installed ? 2 : 1);
        const auto labels = widget->findChildren<QLabel*>();
        ASSERT_EQ(labels.size(), 1);
        EXPECT_EQ(labels[0]->text().toStdString(), installed ? "Обновление..." : "Установка...");
        // The title 2 style, never read as markup.
        EXPECT_EQ(labels[0]->textFormat(), Qt::PlainText);
        EXPECT_EQ(labels[0]->font().pixelSize(), 17);
    }
}

TEST(ContentView, TheLogoIsStretchedOverItsSquareWhateverItsOwnSize) {
    // QSize() means no logo file at all; the widget must still take up its square.
    for (const QSize size : {QSize(2, 1), QSize(40, 300), QSize()}) {
        SCOPED_TRACE(size.width());
        Images images;
        if (!size.isEmpty()) images.add(size);
        Rig rig;
        const auto widget = rig.view.body(images.bundle);
        QWidget* logo = widget->layout()->itemAt(0)->widget();
        ASSERT_TRUE(logo);
        widget->adjustSize();
        EXPECT_EQ(logo->size(), QSize(128, 128));
        if (size.isEmpty()) continue;
        const QImage shot = logo->grab().toImage();
        // The samples sit 5 pixels inside the corners. Scaling that kept the proportions would
        // miss them: 40 by 300 would be drawn only 17 wide, and 2 by 1 only 64 high.
        EXPECT_EQ(shot.pixelColor(5, 5), QColor(Qt::red));
        EXPECT_EQ(shot.pixelColor(5, 122), QColor(Qt::red));
        EXPECT_EQ(shot.pixelColor(122, 5), QColor(Qt::blue));
        EXPECT_EQ(shot.pixelColor(122, 122), QColor(Qt::blue));
    }
}

TEST(ContentView, TheLogoIsAboveTheStatusLineBothCentredInsideTheMargin) {
    Rig rig;
    const auto widget = rig.view.body();
    widget->resize(400, widget->minimumSizeHint().height());
    // A hidden widget is not laid out by itself; without this the geometries below could be stale.
    widget->layout()->activate();
    const QWidget* logo = widget->layout()->itemAt(0)->widget();
    const QLabel* status = widget->findChild<QLabel*>();
    ASSERT_TRUE(logo && status);
    const QSize text = status->sizeHint();
    // (400 - 128) / 2 = 136 from the left, and the margin of 32 from the top.
    EXPECT_EQ(logo->geometry(), QRect(136, 32, 128, 128));
    EXPECT_EQ(status->geometry().size(), text);
    EXPECT_EQ(status->geometry().center().x(), logo->geometry().center().x());
    EXPECT_EQ(status->y(), 32 + 128 + 8);
}
