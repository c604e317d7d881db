/*
 * Exercises the task primitives with real threads: continuations that carry one result, the
 * executors that run jobs, and the system scheduler. Jobs run on other threads and report back by
 * resuming a continuation, on which the test thread blocks through waited(). Lambdas copy their
 * continuations, and the copies share one result, so a thread or job can resume its copy while the
 * test waits on another. Where a test reads plain variables filled by jobs, it first destroys the
 * executor or takes a mutex, so that no job is still writing.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/tasks/BackgroundExecutor.hpp"
#include "platform/tasks/Continuation.hpp"
#include "platform/tasks/Scheduler.hpp"
#include "tests/support/Deadline.hpp"
#include "tests/support/SerialQueue.hpp"
#include "tests/support/Thrown.hpp"
#include "tests/support/VirtualScheduler.hpp"

using platform::tasks::BackgroundExecutor;
using platform::tasks::Continuation;
using test_support::SerialQueue;
using test_support::withinDeadline;

namespace {

platform::ErrorPtr anError() {
    return std::make_shared<platform::BasicError>("Test", 7, "broken");
}

// A continuation's wait that fails the test program, rather than hanging, when nothing resumes it.
template <class T>
T waited(const Continuation<T>& continuation) {
    return withinDeadline([&] { return continuation.wait(); });
}

}  // namespace

TEST(Continuation, HandsTheValueOrTheErrorFromAnotherThreadToTheWaiter) {
    Continuation<std::string> value;
    std::thread([value] { value.resume("manifest"); }).detach();
    EXPECT_EQ(waited(value), "manifest");

    const auto error = anError();
    Continuation<int> failing;
    std::thread([failing, error] { failing.resumeThrowing(error); }).detach();
    EXPECT_EQ(test_support::thrownError([&] { waited(failing); }), error);

    Continuation<void> done;
    done.resume();  // before anyone waits
    EXPECT_NO_THROW(waited(done));
    Continuation<void> refused;
    refused.resumeThrowing(error);
    EXPECT_THROW(waited(refused), platform::ErrorException);
}

TEST(ContinuationDeathTest, ASecondResumeIsCaughtInDebugBuildsAndIgnoredOtherwise) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Continuation<int> continuation;
    continuation.resume(1);
    // In debug builds the statement runs in a child process, which must die with this text. With
    // NDEBUG it runs here and must change nothing, which is why the first value, 1, is still
    // expected at the end.
    EXPECT_DEBUG_DEATH(continuation.resume(2), "exactly once");
    EXPECT_DEBUG_DEATH(continuation.resumeThrowing(anError()), "exactly once");
    EXPECT_EQ(waited(continuation), 1);
}

TEST(BackgroundExecutor, AJobThatWaitsNeverKeepsALaterJobFromRunning) {
    BackgroundExecutor executor;
    const Continuation<void> later;
    Continuation<std::thread::id> first;
    // The first job blocks until the second has run. An executor with a single thread taking jobs
    // in order would never reach the second, and the wait below would run into its deadline.
    executor.post([later, first] {
        later.wait();
        first.resume(std::this_thread::get_id());
    });
    executor.post([later] { later.resume(); });
    EXPECT_NE(waited(first), std::this_thread::get_id());
}

TEST(BackgroundExecutor, RunsEveryPostedJobBeforeItIsDestroyed) {
    std::atomic<int> ran{0};
    withinDeadline([&ran] {
        // The executor's destructor has to wait for all 50 jobs, since the end of this scope alone
        // separates the last post from the reading of the count.
        BackgroundExecutor executor;
        for (int i = 0; i < 50; ++i) executor.post([&ran] { ++ran; });
    });
    EXPECT_EQ(ran, 50);

    const Continuation<bool> onAnotherThread;
    const auto caller = std::this_thread::get_id();
    platform::tasks::background().post(
        [=] { onAnotherThread.resume(std::this_thread::get_id() != caller); });
    EXPECT_TRUE(waited(onAnotherThread));
}

TEST(SerialQueue, RunsJobsInOrderOnItsOwnThread) {
    // Neither vector has a lock: the queue's one thread does all the writing, and the queue is
    // destroyed before the test reads them.
    std::vector<int> order;
    std::vector<bool> current;
    withinDeadline([&] {
        SerialQueue queue;
        EXPECT_FALSE(queue.isCurrent());
        for (int i = 0; i < 20; ++i) {
            queue.post([&, i] {
                order.push_back(i);
                current.push_back(queue.isCurrent());
            });
        }
    });
    ASSERT_EQ(order.size(), 20u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(order[i], i);
    EXPECT_EQ(current, std::vector<bool>(20, true));
}

TEST(Executors, MayBeReleasedFromOneOfTheirOwnJobs) {
    using platform::tasks::Executor;
    // Holds the last reference to an executor, and says when it has let it go.
    struct LastReference {
        std::shared_ptr<Executor> executor;
        Continuation<void> gone;
        ~LastReference() {
            // The reference goes before the signal. Left to the members' own destruction it would
            // go after this body, and the test could wake while the executor still exists.
            executor.reset();
            gone.resume();
        }
    };
    const struct {
        const char* name;
        std::function<std::shared_ptr<Executor>()> make;
    } executors[] = {
        {"serial queue", [] { return std::make_shared<SerialQueue>(); }},
        {"background executor", [] { return std::make_shared<BackgroundExecutor>(); }},
    };
    for (const auto& executor : executors) {
        SCOPED_TRACE(executor.name);
        // Released inside the job, or as the finished job goes.
        for (const bool insideTheJob : {true, false}) {
            auto queue = executor.make();
            const std::weak_ptr<Executor> watch = queue;
            const Continuation<void> released, ran;
            auto last = std::make_shared<LastReference>();
            last->executor = queue;
            const Continuation<void> gone = last->gone;
            // The job waits until the test has dropped its own reference, so that the executor's
            // last one goes on a thread of that executor, where a destructor that joins every
            // thread would wait for itself.
            queue->post([last = std::move(last), released, insideTheJob]() mutable {
                released.wait();
                if (insideTheJob) last.reset();
            });
            queue->post([ran] { ran.resume(); });
            queue.reset();
            released.resume();
            waited(gone);
            EXPECT_TRUE(watch.expired());
            waited(ran);  // a job posted before the release still runs
        }
    }
}

TEST(Executors, AJobThatThrowsEndsOnlyItselfOnEveryThread) {
    BackgroundExecutor background;
    SerialQueue serial;
    const auto timers = platform::tasks::scheduler();
    const std::function<void(std::function<void()>)> posts[] = {
        [&](std::function<void()> job) { background.post(std::move(job)); },
        [&](std::function<void()> job) { serial.post(std::move(job)); },
        [&](std::function<void()> job) { timers->schedule({}, std::move(job)); },
    };
    for (const auto& post : posts) {
        const Continuation<void> after;
        post([] { throw std::runtime_error("a job failed"); });
        // An int is no std::exception, so a handler for that type alone would let it escape and
        // end the program.
        post([] { throw 7; });
        post([after] { after.resume(); });
        waited(after);
    }
}

TEST(Scheduler, TheSystemSchedulerRunsTimersWhenTheyFallDueAndNeverEarly) {
    const auto system = platform::tasks::scheduler();
    // The timer thread is held while both timers are set, so their order cannot depend on how
    // long setting them takes.
    const Continuation<void> held, set;
    system->schedule(platform::tasks::seconds(0), [held, set] {
        held.resume();
        set.wait();
    });
    // Only once this job is running is the timer thread known to be held.
    waited(held);
    const auto start = system->now();
    std::mutex mutex;
    std::vector<int> fired;
    const Continuation<platform::tasks::Scheduler::Duration> last;
    // The later timer is set first, so {1, 2} can only come from sorting by due time, not from the
    // order of the calls.
    system->schedule(platform::tasks::seconds(0.2), [&, last] {
        {
            std::lock_guard lock(mutex);
            fired.push_back(2);
        }
        last.resume(system->now());
    });
    system->schedule(platform::tasks::seconds(0), [&] {
        std::lock_guard lock(mutex);
        fired.push_back(1);
    });
    set.resume();
    EXPECT_GE(waited(last) - start, platform::tasks::seconds(0.2));
    std::lock_guard lock(mutex);
    EXPECT_EQ(fired, (std::vector<int>{1, 2}));
}

TEST(Scheduler, UnbindingGoesBackToTheSystemScheduler) {
    // Taken before the virtual scheduler is bound, so that the comparison shows the same object
    // back in place afterwards.
    const auto system = platform::tasks::scheduler();
    { test_support::ScopedTasks tasks; }
    EXPECT_EQ(platform::tasks::scheduler(), system);
}
