/*
 * Runs the installation sequence on scripted parts and compares the log of what happened, in
 * order. A test posts a start on the main queue and then drains the queues; the installer's steps
 * are logged as background work, while completing, opening a page and terminating are logged as
 * main work. Scripted failures are used up one per call, so a retry gets past the step that failed
 * before, and scripted answers decide what follows each alert.
 */
#include <gtest/gtest.h>

#include <QWidget>
#include <memory>
#include <stdexcept>

#include "app/ContentView.hpp"
#include "tests/app/Scripted.hpp"
#include "tests/support/Deadline.hpp"

using app_test::alertLine;
using app_test::Log;
using app_test::ScriptedDesktop;
using app_test::ScriptedInstaller;
using app_test::thrown;
using update_client::ResourceError;
using Lines = std::vector<std::string>;

namespace {

ResourceError downloadFailure(const std::string& description) {
    return ResourceError::failedDownloadLoaderModel(
        std::make_shared<platform::BasicError>("Test", 1, description));
}

// Tests take the first entries of this list as the log of a run that stopped early, so its order
// has to be the order of the steps.
const Lines kFullRun = {
    "background createFolder",     "background installJavaIfNeeded", "background checkForUpdate",
    "background downloadLauncher", "background runLauncher",
};
const std::string kSupportPage = TOLVERA_SUPPORT_SITE_URL "/forum_support";

Lines concat(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A view on scripted parts: its installer, the alert's answers, and the two queues, which run only
// when drained.
struct Rig {
    // Declared first because the installer and desktop are built on it.
    Log log;
    std::shared_ptr<ScriptedInstaller> installer = std::make_shared<ScriptedInstaller>(log);
    std::shared_ptr<ScriptedDesktop> desktop = std::make_shared<ScriptedDesktop>(log);
    app::ContentView view{installer, desktop};

    // Starts a run as a task on the main queue does.
    void post() {
        // The task captures the rig itself, so the rig must not move or go away before the queue
        // is drained. The completion given here is what logs "main completed"; runs started in
        // another way leave no such entry.
        desktop->mainJobs.post(
            [this] { view.startInstallation([this] { log.add("main completed"); }); });
    }
    // ... then runs everything that follows from it.
    void start() {
        post();
        desktop->drain();
    }
};

}  // namespace

TEST(InstallSequence, ASuccessfulRunStartsTheLauncherThenTerminates) {
    Rig rig;
    rig.start();
    EXPECT_EQ(rig.log.entries(), concat({kFullRun, {"main terminate", "main completed"}}));
    EXPECT_FALSE(*rig.view.errorText);
}

TEST(InstallSequence, NoUpdateSkipsTheDownload) {
    Rig rig;
    rig.installer->mustDownload = false;
    rig.start();
    const Lines expected = {"background createFolder",
                            "background installJavaIfNeeded",
                            "background checkForUpdate",
                            "background runLauncher",
                            "main terminate",
                            "main completed"};
    EXPECT_EQ(rig.log.entries(), expected);
}

TEST(InstallSequence, AFailedStepEndsTheRunAndTheAlertFollowsWithItsMessage) {
    const struct {
        const char* step;
        ResourceError failure;
    } rows[] = {
        {"createFolder", ResourceError::createFolder(platform::systemError(
                             std::make_error_code(std::errc::file_exists), "Could not create"))},
        {"installJavaIfNeeded", ResourceError::getJavaZipURL()},
        {"checkForUpdate", downloadFailure("The request timed out.")},
        {"downloadLauncher", downloadFailure("Response status code was unacceptable: 404.")},
        {"runLauncher", ResourceError::failedToRunLauncher(platform::systemError(
                            std::make_error_code(std::errc::no_such_file_or_directory), "java"))},
    };
    // The index does double duty: row i fails at step i of kFullRun, so the rows must stay in step
    // order. Row 2, checkForUpdate, expects the first 2 + 1 = 3 entries.
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].step);
        Rig rig;
        rig.installer->failures[rows[i].step].push_back(thrown(rows[i].failure));
        rig.start();

        // The run completes normally first; the alert comes from the error task after it.
        const Lines steps(kFullRun.begin(), kFullRun.begin() + static_cast<long>(i) + 1);
        EXPECT_EQ(rig.log.entries(),
                  concat({steps, {"main completed", alertLine(rows[i].failure.message())}}));
        EXPECT_EQ(*rig.view.errorText, rows[i].failure.message());
    }
}

namespace {
// An exception whose text is empty, which the view must treat like having no text.
struct Mute : std::exception {
    const char* what() const noexcept override { return ""; }
};
}  // namespace

// The text column is what the view keeps as its error text. Where it is nullopt the alert falls
// back to a general message, but errorText itself must stay unset. Throwing an int checks that
// failures outside std::exception are handled too.
TEST(InstallSequence, AnUnexpectedFailureShowsTheAlertWithItsOwnTextOrTheUnknownError) {
    const struct {
        const char* name;
        std::exception_ptr failure;
        std::optional<std::string> text;
    } rows[] = {
        {"another error",
         std::make_exception_ptr(platform::ErrorException(
             platform::systemError(std::make_error_code(std::errc::no_lock_available),
                                   "Could not lock “/home/u/Tolvera/.lock”"))),
         "Could not lock “/home/u/Tolvera/.lock”: No locks available"},
        {"an exception", std::make_exception_ptr(std::length_error("vector too long")),
         "vector too long"},
        {"an exception without a text", std::make_exception_ptr(Mute()), std::nullopt},
        {"not an exception", std::make_exception_ptr(42), std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        rig.installer->failures["checkForUpdate"].push_back(row.failure);
        rig.start();
        const Lines steps(kFullRun.begin(), kFullRun.begin() + 3);
        EXPECT_EQ(rig.log.entries(),
                  concat({steps,
                          {"main completed", alertLine(row.text.value_or("Неизвестная ошибка"))}}));
        EXPECT_EQ(*rig.view.errorText, row.text);
    }
}

// Another start waits for the lock: it must cover every step after the data folder exists, and be
// free again before this start's alert or end.
TEST(InstallSequence, TheDataFolderIsLockedFromAfterItsCreationUntilTheRunEnds) {
    // One pass succeeds and one breaks off at the download, as the lock has to be released on both
    // ways out.
    for (const char* failing : {"", "downloadLauncher"}) {
        SCOPED_TRACE(failing);
        Rig rig;
        if (*failing) rig.installer->failures[failing].push_back(thrown(downloadFailure("cut")));
        rig.post();
        {
            // Taking the data folder's lock waits while it is held.
            const test_support::ScopedDeadline deadline;
            // The first job only starts the run, and the second is the run. Stopping here leaves
            // the alert or the end still waiting for the main queue, the moment at which the lock
            // must already be free.
            ASSERT_TRUE(rig.desktop->mainJobs.runOne());
            ASSERT_TRUE(rig.desktop->backgroundJobs.runOne());  // the whole run
        }

        EXPECT_FALSE(rig.installer->dataFolderLocked());
        // Only steps that were reached appear in the map, so runLauncher is added just for the
        // successful pass. createFolder is false because the lock is taken after it.
        std::map<std::string, bool> expected = {{"createFolder", false},
                                                {"installJavaIfNeeded", true},
                                                {"checkForUpdate", true},
                                                {"downloadLauncher", true}};
        if (!*failing) expected["runLauncher"] = true;
        EXPECT_EQ(rig.installer->lockedDuring(), expected);
        rig.desktop->drain();
        EXPECT_EQ(rig.log.entries().back(),
                  *failing ? alertLine(downloadFailure("cut").message()) : "main completed");
    }
}

TEST(InstallSequence, EachAnswerOfTheAlertHasItsOwnEffect) {
    const ResourceError failure = ResourceError::getJavaZipURL();
    const Lines failedRun = {"background createFolder", "background installJavaIfNeeded",
                             "main completed", alertLine(failure.message())};
    // A retry is started without the completion callback, so no second "main completed" follows.
    const Lines retriedRun = concat({kFullRun, {"main terminate"}});
    // 1000 runs everything again, 1001 opens the support page and then terminates, and 1002 only
    // terminates. The other values, 1003 just past them included, must do nothing.
    const struct {
        long answer;
        Lines after;
    } rows[] = {
        {1000, retriedRun},
        {1001, {"main open " + kSupportPage, "main terminate"}},
        {1002, {"main terminate"}},
        {platform::ui::kModalResponseStop, {}},
        {0, {}},
        {1003, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.answer);
        Rig rig;
        rig.installer->failures["installJavaIfNeeded"].push_back(thrown(failure));
        rig.desktop->answers.push_back(row.answer);
        rig.start();
        // Draining leaves both queues empty: an answer that starts nothing leaves nothing pending.
        EXPECT_EQ(rig.log.entries(), concat({failedRun, row.after}));
    }
}

TEST(InstallSequence, EveryFailureGetsItsOwnAlertAndEveryRetryIsAWholeNewRun) {
    Rig rig;
    const ResourceError first = downloadFailure("first");
    const ResourceError second = ResourceError::failedToRunLauncher(nullptr);
    rig.installer->failures["downloadLauncher"].push_back(thrown(first));
    rig.installer->failures["runLauncher"].push_back(thrown(second));
    // One answer for each of the two alerts; the third run finds no failure left and needs none.
    rig.desktop->answers = {1000, 1000};
    rig.start();

    // The download is the fourth step, so the first run logs four entries; the second gets to the
    // fifth, which fails.
    const Lines firstRun(kFullRun.begin(), kFullRun.begin() + 4);
    EXPECT_EQ(rig.log.entries(), concat({firstRun,
                                         {"main completed", alertLine(first.message())},
                                         kFullRun,
                                         {alertLine(second.message())},
                                         kFullRun,
                                         {"main terminate"}}));
    // The last run succeeded, yet the text of the failure before it remains: a new run does not
    // clear it.
    EXPECT_EQ(*rig.view.errorText, second.message());
}

TEST(InstallSequence, TheViewStartsOneRunEachTimeItComesOnScreen) {
    Rig rig;
    const std::unique_ptr<QWidget> body = rig.view.body();
    body->show();
    // Coming on screen only starts the task; the task's body runs later, from the main queue.
    EXPECT_TRUE(rig.log.entries().empty());
    rig.desktop->drain();
    // The view's own start logs no completion, so the log ends with the termination.
    EXPECT_EQ(rig.log.entries(), concat({kFullRun, {"main terminate"}}));

    body->hide();
    rig.desktop->drain();
    // Still 5 steps and 1 termination: hiding starts nothing.
    EXPECT_EQ(rig.log.entries().size(), kFullRun.size() + 1);
    body->show();
    rig.desktop->drain();
    EXPECT_EQ(rig.log.entries(),
              concat({kFullRun, {"main terminate"}, kFullRun, {"main terminate"}}));
}
