#pragma once

// Stand-ins for the installer and the desktop, so that the install sequence runs step by step on
// queues that the test drains, and every step, alert and answer lands in one log.

#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/Desktop.hpp"
#include "app/Installer.hpp"
#include "tests/support/Fixtures.hpp"
#include "update_client/ResourceError.hpp"

namespace app_test {

// A queue whose jobs run only when the test says so, on the test's thread.
class ManualQueue final : public platform::tasks::Executor {
public:
    explicit ManualQueue(std::string name) : name_(std::move(name)) {}

    void post(std::function<void()> job) override;
    // Runs the oldest job; false when there was none.
    bool runOne();

    // The name of the manual queue whose job is running now, "?" outside of one.
    static std::string current();

private:
    std::string name_;
    std::mutex mutex_;
    std::deque<std::function<void()>> jobs_;
};

// What happened, in order: "<queue> <event>".
class Log {
public:
    void add(const std::string& event);
    std::vector<std::string> entries() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
};

// The exception that a step fails with, thrown as the installer throws it.
std::exception_ptr thrown(const update_client::ResourceError& error);

// The installer's steps and its status test. A step fails when a failure is queued for it. Every
// step notes the thread it ran on and whether the data folder was locked then.
class ScriptedInstaller final : public app::Installer {
public:
    explicit ScriptedInstaller(Log& log) : log_(log) {}

    bool installed = false;
    bool mustDownload = true;
    // What the steps throw, by step name, each used once, the first first.
    mutable std::map<std::string, std::deque<std::exception_ptr>> failures;
    mutable int statusQueries = 0;

    bool isInstalled() const override;
    void createFolder() const override { step("createFolder"); }
    platform::FileLock lockDataFolder() const override;
    void installJavaIfNeeded() const override { step("installJavaIfNeeded"); }
    bool checkForUpdate() const override;
    void downloadLauncher() const override { step("downloadLauncher"); }
    void runLauncher() const override { step("runLauncher"); }

    bool dataFolderLocked() const { return test_support::isLocked(lockFile()); }
    std::set<std::thread::id> threads() const;
    // Whether the data folder was locked during each step that ran, by step name.
    std::map<std::string, bool> lockedDuring() const;

private:
    void step(const std::string& name) const;
    std::filesystem::path lockFile() const { return folder_.path() / ".lock"; }

    Log& log_;
    test_support::TempDir folder_;
    mutable std::mutex mutex_;
    mutable std::set<std::thread::id> threads_;
    mutable std::map<std::string, bool> lockedDuring_;
};

// The alert, the end of the application and the browser, recording into the log, and two manual
// queues; the alert answers what `answers` holds, kModalResponseStop once it is out of answers.
class ScriptedDesktop final : public app::Desktop {
public:
    explicit ScriptedDesktop(Log& log) : log_(log) {}

    mutable std::deque<long> answers;
    mutable ManualQueue mainJobs{"main"};
    mutable ManualQueue backgroundJobs{"background"};

    long runModal(const platform::ui::Alert& alert) const override;
    void terminate() const override;
    void openURL(const std::string& address) const override;
    platform::tasks::Executor& background() const override { return backgroundJobs; }
    platform::tasks::Executor& mainQueue() const override { return mainJobs; }

    // Runs jobs of both queues until neither holds one.
    void drain() const;

private:
    Log& log_;
};

// The log line of the alert that the sequence shows with this text.
std::string alertLine(const std::string& message);

}  // namespace app_test
