#include <gtest/gtest.h>

#include <memory>

#include "app/ContentView.hpp"
#include "platform/ui/MainQueue.hpp"
#include "tests/app/Scripted.hpp"

using app_test::alertLine;
using app_test::Log;
using app_test::ManualQueue;
using app_test::ScriptedInstaller;
using app_test::ScriptedPlatform;
using update_client::ResourceError;
using Lines = std::vector<std::string>;

namespace {

using View = app::BasicContentView<ScriptedInstaller, ScriptedPlatform>;

ResourceError downloadFailure(const std::string& description) {
    return ResourceError::failedDownloadLoaderModel(
        std::make_shared<platform::BasicError>("Test", 1, description));
}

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
    Log log;
    std::shared_ptr<ManualQueue> main = std::make_shared<ManualQueue>("main");
    ScriptedPlatform::Script script{log};
    std::shared_ptr<ScriptedInstaller> installer = std::make_shared<ScriptedInstaller>(log);
    View view{installer};

    Rig() {
        platform::tasks::setMainQueue(main);
        ScriptedPlatform::script = &script;
    }
    ~Rig() {
        ScriptedPlatform::script = nullptr;
        platform::tasks::setMainQueue(std::make_shared<platform::ui::MainQueue>());
    }

    // Starts a run as a task on the main queue does, then runs everything that follows from it.
    void start() {
        main->post([this] { view.startInstallation([this] { log.add("main completed"); }); });
        drain();
    }
    void drain() { app_test::drain(*main, script.background); }
};

}  // namespace

TEST(InstallSequence, ASuccessfulRunStartsTheLauncherThenTerminates) {
    Rig rig;
    rig.start();
    EXPECT_EQ(rig.log.entries(), concat({kFullRun, {"main terminate", "main completed"}}));
    EXPECT_FALSE(rig.view.errorText.get());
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
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].step);
        Rig rig;
        rig.installer->failures[rows[i].step].push_back(rows[i].failure);
        rig.start();

        // The run completes normally first; the alert comes from the error task after it.
        const Lines steps(kFullRun.begin(), kFullRun.begin() + static_cast<long>(i) + 1);
        EXPECT_EQ(rig.log.entries(),
                  concat({steps, {"main completed", alertLine(rows[i].failure.message())}}));
        EXPECT_EQ(rig.view.errorText.get(), rows[i].failure.message());
    }
}

TEST(InstallSequence, EachAnswerOfTheAlertHasItsOwnEffect) {
    const ResourceError failure = ResourceError::getJavaZipURL();
    const Lines failedRun = {"background createFolder", "background installJavaIfNeeded",
                             "main completed", alertLine(failure.message())};
    const Lines retriedRun = concat({kFullRun, {"main terminate"}});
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
        rig.installer->failures["installJavaIfNeeded"].push_back(failure);
        rig.script.answers.push_back(row.answer);
        rig.start();
        // Draining leaves both queues empty: an answer that starts nothing leaves nothing pending.
        EXPECT_EQ(rig.log.entries(), concat({failedRun, row.after}));
    }
}

TEST(InstallSequence, EveryFailureGetsItsOwnAlertAndEveryRetryIsAWholeNewRun) {
    Rig rig;
    const ResourceError first = downloadFailure("first");
    const ResourceError second = ResourceError::failedToRunLauncher(nullptr);
    rig.installer->failures["downloadLauncher"].push_back(first);
    rig.installer->failures["runLauncher"].push_back(second);
    rig.script.answers = {1000, 1000};
    rig.start();

    const Lines firstRun(kFullRun.begin(), kFullRun.begin() + 4);
    EXPECT_EQ(rig.log.entries(), concat({firstRun,
                                         {"main completed", alertLine(first.message())},
                                         kFullRun,
                                         {alertLine(second.message())},
                                         kFullRun,
                                         {"main terminate"}}));
    EXPECT_EQ(rig.view.errorText.get(), second.message());
}

TEST(InstallSequence, TheViewStartsOneRunWhenItComesOnScreen) {
    Rig rig;
    const platform::ui::AnyView body = rig.view.body();
    const auto* onAppear = body.as<platform::ui::OnAppear>();
    ASSERT_TRUE(onAppear);
    onAppear->action();
    // The action only starts the task; the task's body runs later, from the main queue.
    EXPECT_TRUE(rig.log.entries().empty());
    rig.drain();
    EXPECT_EQ(rig.log.entries(), concat({kFullRun, {"main terminate"}}));
}
