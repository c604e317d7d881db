#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <mutex>
#include <set>
#include <thread>

#include "app/ContentView.hpp"
#include "tests/app/Scripted.hpp"

using update_client::ResourceError;

namespace {

// The scripted installer, noting the threads its steps ran on.
class ThreadNotingInstaller {
public:
    explicit ThreadNotingInstaller(app_test::Log& log) : steps_(log) {}

    bool isInstalled() const { return steps_.isInstalled(); }
    void createFolder() const {
        note([&] { steps_.createFolder(); });
    }
    void installJavaIfNeeded() const {
        note([&] { steps_.installJavaIfNeeded(); });
    }
    bool checkForUpdate() const {
        bool answer = false;
        note([&] { answer = steps_.checkForUpdate(); });
        return answer;
    }
    void downloadLauncher() const {
        note([&] { steps_.downloadLauncher(); });
    }
    void runLauncher() const {
        note([&] { steps_.runLauncher(); });
    }

    app_test::ScriptedInstaller& steps() { return steps_; }
    std::set<std::thread::id> threads() const {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    template <class Step>
    void note(Step step) const {
        {
            std::lock_guard lock(mutex_);
            threads_.insert(std::this_thread::get_id());
        }
        step();
    }

    app_test::ScriptedInstaller steps_;
    mutable std::mutex mutex_;
    mutable std::set<std::thread::id> threads_;
};

}  // namespace

// The application's own platform: the sequence on the background executor, the alert on screen,
// and the button press ending the event loop.
TEST(AlertOnScreen, AFailureShowsTheAlertAndItsCloseButtonEndsTheApplication) {
    app_test::Log log;
    const auto installer = std::make_shared<ThreadNotingInstaller>(log);
    const ResourceError failure = ResourceError::getJavaZipURL();
    installer->steps().failures["installJavaIfNeeded"].push_back(failure);
    const app::BasicContentView<ThreadNotingInstaller> view(installer);

    QString title, text;
    QStringList buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool modal = false;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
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
    // Only a watchdog: the run ends the loop itself long before. Owned here, so that it cannot
    // fire into a later test.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(60000);

    view.taskClosure();
    EXPECT_EQ(QApplication::exec(), 0);

    EXPECT_EQ(title.toStdString(), "Ошибка");
    EXPECT_EQ(text.toStdString(), failure.message());
    EXPECT_EQ(icon, QMessageBox::Warning);
    EXPECT_TRUE(modal);
    buttons.sort();
    EXPECT_EQ(buttons, QStringList({"Закрыть", "Написать в поддержку", "Попробовать снова"}));
    EXPECT_EQ(view.errorText.get(), failure.message());
    const auto threads = installer->threads();
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}
