/*
 * Runs real modal alerts and answers them from inside their own event loop. runModal() does not
 * return until the alert ends, so runWith() starts a polling timer first; that timer fires within
 * the modal loop, finds the message box and passes it to the test's lambda, which clicks, inspects
 * or ends it. What runModal() then returns is the answer the tests compare.
 */
#include "platform/ui/Alert.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "tests/support/Deadline.hpp"

using namespace platform::ui;

namespace {

// Runs the alert and hands it, once it is on screen, to `act`, which must end its modal loop.
long runWith(const Alert& alert, const std::function<void(QMessageBox&)>& act) {
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        // Stopped before `act`, which may itself process events: another tick would otherwise call
        // it a second time on the same box.
        watcher.stop();
        act(*box);
    });
    watcher.start(10);
    const test_support::ScopedDeadline deadline;
    return runModal(alert);
}

Alert threeButtons() {
    return {"Ошибка", "Не удалось найти <b>JDK</b>:\n\nline", {"first", "second", "third"}};
}

QAbstractButton* buttonTitled(const QMessageBox& box, const QString& title) {
    for (QAbstractButton* button : box.buttons()) {
        if (button->text() == title) return button;
    }
    return nullptr;
}

}  // namespace

TEST(Alert, EachButtonAnswersByTheOrderItWasAddedIn) {
    const struct {
        const char* title;
        // Answers count up from 1000 in the order of the titles, whichever place the platform's
        // style gives a button: the third is 1000 + 2 = 1002.
        long answer;
    } rows[] = {{"first", 1000}, {"second", 1001}, {"third", 1002}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.title);
        const long answer = runWith(threeButtons(), [&](QMessageBox& box) {
            QAbstractButton* button = buttonTitled(box, row.title);
            ASSERT_TRUE(button);
            button->click();
        });
        EXPECT_EQ(answer, row.answer);
    }
}

TEST(Alert, ShowsItsTextsAsTheyStandWithTheIconOfItsStyle) {
    QString informative;
    const long answer = runWith(threeButtons(), [&](QMessageBox& box) {
        EXPECT_EQ(box.text().toStdString(), "Ошибка");
        EXPECT_EQ(box.icon(), QMessageBox::Warning);
        EXPECT_EQ(box.windowModality(), Qt::ApplicationModal);
        EXPECT_EQ(box.defaultButton(), buttonTitled(box, "first"));
        // The box offers no access to its labels, so they are recognised by their text. If none
        // matches the informative text, `informative` stays empty and the last check fails.
        for (const QLabel* label : box.findChildren<QLabel*>()) {
            if (label->text() == box.text()) {
                EXPECT_TRUE(label->font().bold());
            }
            if (label->text() == box.informativeText()) {
                EXPECT_EQ(label->textFormat(), Qt::PlainText);
                informative = label->text();
            }
        }
        buttonTitled(box, "third")->click();
    });
    EXPECT_EQ(answer, 1002);
    EXPECT_EQ(informative.toStdString(), "Не удалось найти <b>JDK</b>:\n\nline");
}

TEST(Alert, OnlyAButtonOrTheEndOfItsModalLoopClosesIt) {
    // No button is clicked here, so the answer is the stop response rather than a number from 1000
    // up.
    EXPECT_EQ(runWith(threeButtons(), [](QMessageBox& box) { box.done(0); }), kModalResponseStop);
    // None of the buttons is a cancel button, so neither Escape nor the window's close applies.
    const long answer = runWith(threeButtons(), [](QMessageBox& box) {
        QTest::keyClick(&box, Qt::Key_Escape);
        EXPECT_FALSE(box.close());
        EXPECT_TRUE(box.isVisible());
        buttonTitled(box, "second")->click();
    });
    EXPECT_EQ(answer, 1001);
}
