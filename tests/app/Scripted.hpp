#pragma once

// Stand-ins for the installer and the platform, so that the install sequence runs step by step on
// queues that the test drains, and every step, alert and answer lands in one log.

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/tasks/Executor.hpp"
#include "platform/ui/Alert.hpp"
#include "platform/ui/URL.hpp"
#include "update_client/ResourceError.hpp"

namespace app_test {

// A queue whose jobs run only when the test says so, on the test's thread.
class ManualQueue final : public platform::tasks::Executor {
public:
    explicit ManualQueue(std::string name) : name_(std::move(name)) {}

    void post(std::function<void()> job) override;
    // Runs the oldest job; false when there was none.
    bool runOne();
    bool empty() const;

    // The name of the manual queue whose job is running now, "?" outside of one.
    static std::string current();

private:
    std::string name_;
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> jobs_;
};

// Runs jobs of both queues until neither holds one.
void drain(ManualQueue& main, ManualQueue& background);

// What happened, in order: "<queue> <event>".
class Log {
public:
    void add(const std::string& event);
    std::vector<std::string> entries() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
};

// The installer's five steps and its status test. A step fails when a failure is queued for it.
class ScriptedInstaller {
public:
    explicit ScriptedInstaller(Log& log) : log_(log) {}

    bool installed = false;
    bool mustDownload = true;
    // Failures by step name, each used once, the first first.
    mutable std::map<std::string, std::deque<update_client::ResourceError>> failures;
    mutable int statusQueries = 0;

    bool isInstalled() const;
    void createFolder() const { step("createFolder"); }
    void installJavaIfNeeded() const { step("installJavaIfNeeded"); }
    bool checkForUpdate() const;
    void downloadLauncher() const { step("downloadLauncher"); }
    void runLauncher() const { step("runLauncher"); }

private:
    void step(const std::string& name) const;
    Log& log_;
};

// The alert, application and workspace, recording into the log; the alert answers what the script
// holds, kModalResponseStop once it is out of answers.
struct ScriptedPlatform {
    struct Script {
        explicit Script(Log& log) : log(log) {}
        Log& log;
        ManualQueue background{"background"};
        std::deque<long> answers;
    };
    // The script that the calls below use; one test at a time.
    static Script* script;

    class Alert {
    public:
        void setMessageText(std::string text) { title_ = std::move(text); }
        void setInformativeText(std::string text) { message_ = std::move(text); }
        void setAlertStyle(platform::ui::AlertStyle style) { style_ = style; }
        void addButton(std::string title) { buttons_.push_back(std::move(title)); }
        long runModal() const;

    private:
        std::string title_;
        std::string message_;
        std::optional<platform::ui::AlertStyle> style_;
        std::vector<std::string> buttons_;
    };

    struct Application {
        void terminate() const { script->log.add(ManualQueue::current() + " terminate"); }
    };
    struct Workspace {
        bool openURL(const platform::ui::URL& url) const {
            script->log.add(ManualQueue::current() + " open " + url.absoluteString());
            return true;
        }
    };

    static Application& application();
    static Workspace& workspace();
    static platform::tasks::Executor& background() { return script->background; }
};

// The log line of the alert that the sequence shows for this failure.
std::string alertLine(const std::string& message);

}  // namespace app_test
