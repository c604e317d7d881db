#include <gtest/gtest.h>

#include <QTest>
#include <QThread>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/tasks/Executor.hpp"
#include "platform/ui/State.hpp"
#include "platform/ui/URL.hpp"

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
    for (std::thread& poster : posters) poster.join();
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
    for (const auto& jobs : seen) {
        for (int i = 0; i < static_cast<int>(jobs.size()); ++i) {
            ASSERT_EQ(jobs[i], i);
        }
    }
}

TEST(State, EveryCopySharesOneCell) {
    const State<std::optional<std::string>> state;
    const auto copy = state;
    EXPECT_FALSE(state.get());
    copy.set("text");
    EXPECT_EQ(state.get(), "text");
    state.set(std::nullopt);
    EXPECT_FALSE(copy.get());
}

TEST(URL, OnlyAValidAddressGivesAURL) {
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
        const auto url = URL::fromString(row.text);
        ASSERT_EQ(url.has_value(), row.valid);
        if (url) {
            EXPECT_EQ(url->absoluteString(), row.text);
        }
    }
}
