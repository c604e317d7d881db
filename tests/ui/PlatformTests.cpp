/*
 * Checks two services that rest on Qt's event loop and desktop hooks: the main queue and the
 * opening of web addresses. In the first test several threads post jobs before the test spins the
 * loop with qWaitFor(), and the jobs record their order and whether they ran on the application's
 * thread. In the second a Browser object receives what openURL() passes to QDesktopServices, so no
 * real browser starts.
 */
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QTest>
#include <QThread>
#include <QUrl>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/tasks/Executor.hpp"
#include "platform/ui/Workspace.hpp"
#include "tests/support/Deadline.hpp"

using namespace platform::ui;

TEST(MainQueue, JobsFromAnyThreadRunOnTheEventLoopInTheOrderPosted) {
    constexpr int kThreads = 4, kJobs = 200;
    std::mutex mutex;
    std::vector<std::vector<int>> seen(kThreads);
    int offThread = 0;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < kJobs; ++i) {
                platform::tasks::mainQueue()->post([&, t, i] {
                    std::lock_guard lock(mutex);
                    if (QThread::currentThread() != qApp->thread()) ++offThread;
                    seen[t].push_back(i);
                });
            }
        });
    }
    // The threads are joined before the loop is spun, so post() must return without waiting for
    // its job to run.
    test_support::withinDeadline([&posters] {
        for (std::thread& poster : posters) poster.join();
    });
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            std::lock_guard lock(mutex);
            for (const auto& jobs : seen) {
                if (jobs.size() < kJobs) return false;
            }
            return true;
        },
        30000));
    EXPECT_EQ(offThread, 0);
    // Order is checked per posting thread only, as the threads interleave freely.
    for (const auto& jobs : seen) {
        for (int i = 0; i < static_cast<int>(jobs.size()); ++i) {
            ASSERT_EQ(jobs[i], i);
        }
    }
}

namespace {

// Takes the place of the browser for the web schemes while it lives.
class Browser : public QObject {
    Q_OBJECT

public:
    Browser() {
        QDesktopServices::setUrlHandler("https", this, "open");
        QDesktopServices::setUrlHandler("http", this, "open");
    }
    ~Browser() override {
        // QDesktopServices keeps a pointer to the handler, so both schemes are released before the
        // object goes.
        QDesktopServices::unsetUrlHandler("https");
        QDesktopServices::unsetUrlHandler("http");
    }

    QStringList opened;

public slots:
    void open(const QUrl& url) { opened << url.toString(); }
};

}  // namespace

TEST(Workspace, OnlyAValidAddressIsOpened) {
    const struct {
        const char* text;
        bool valid;
    } rows[] = {
        {"https://support.tolvera.example/forum_support", true},
        {"https://support.tolvera.example:8443/forum_support?x=1", true},
        {"", false},
        {"https://exa mple.com/forum_support", false},
        {"https://host/%zz", false},
        {"http://[::1/forum_support", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        // A fresh handler for each row, so `opened` holds at most this row's address.
        Browser browser;
        EXPECT_EQ(openURL(row.text), row.valid);
        EXPECT_EQ(browser.opened, row.valid ? QStringList{row.text} : QStringList{});
    }
}

#include "PlatformTests.moc"
