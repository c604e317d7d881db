/*
 * Runs one scripted failure through the real event loop and inspects the message box it brings up.
 * The alert opens while exec() runs, so a timer does the looking: it copies the box's properties
 * into locals and presses the close button, and the checks follow once exec() has returned.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <thread>

#include "app/ContentView.hpp"
#include "tests/app/Scripted.hpp"
#include "tests/support/Deadline.hpp"

using update_client::ResourceError;

// The application's own platform: the sequence on the background executor, the alert on screen,
// and the button press ending the event loop.
TEST(AlertOnScreen, AFailureShowsTheAlertAndItsCloseButtonEndsTheApplication) {
    app_test::Log log;
    const auto installer = std::make_shared<app_test::ScriptedInstaller>(log);
    const ResourceError failure = ResourceError::getJavaZipURL();
    installer->failures["installJavaIfNeeded"].push_back(app_test::thrown(failure));
    const app::ContentView view(installer, std::make_shared<app::SystemDesktop>());

    QString title, text;
    QStringList buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool modal = false;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        // Stopping first keeps a later tick from recording the box a second time.
        watcher.stop();
        title = box->text();
        text = box->informativeText();
        icon = box->icon();
        modal = box->windowModality() == Qt::ApplicationModal;
        for (QAbstractButton* button : box->buttons()) {
            buttons << button->text();
            if (button->text() == "Закрыть") button->click();
        }
    });
    watcher.start(10);

    view.startInstallation();
    {
        // exec() returns only when the application quits, so a missing alert or press would leave
        // the test waiting here.
        const test_support::ScopedDeadline deadline;
        EXPECT_EQ(QApplication::exec(), 0);
    }

    EXPECT_EQ(title.toStdString(), "Ошибка");
    EXPECT_EQ(text.toStdString(), failure.message());
    EXPECT_EQ(icon, QMessageBox::Warning);
    EXPECT_TRUE(modal);
    // Sorted, so the check does not depend on the order in which the box lays out its buttons.
    buttons.sort();
    EXPECT_EQ(buttons, QStringList({"Закрыть", "Написать в поддержку", "Попробовать снова"}));
    EXPECT_EQ(*view.errorText, failure.message());
    const auto threads = installer->threads();
    // The steps that ran shared one thread, and it was not the event loop's.
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}
