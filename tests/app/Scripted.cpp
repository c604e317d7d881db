#include "tests/app/Scripted.hpp"

#include <utility>

#include "platform/foundation/Error.hpp"

namespace app_test {

namespace {
thread_local const std::string* runningQueue = nullptr;
}  // namespace

void ManualQueue::post(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
}

bool ManualQueue::runOne() {
    std::function<void()> job;
    {
        std::lock_guard lock(mutex_);
        if (jobs_.empty()) return false;
        job = std::move(jobs_.front());
        jobs_.pop_front();
    }
    const std::string* outer = runningQueue;
    runningQueue = &name_;
    job();
    runningQueue = outer;
    return true;
}

bool ManualQueue::empty() const {
    std::lock_guard lock(mutex_);
    return jobs_.empty();
}

std::string ManualQueue::current() {
    return runningQueue ? *runningQueue : "?";
}

void drain(ManualQueue& main, ManualQueue& background) {
    while (main.runOne() || background.runOne()) {
    }
}

void Log::add(const std::string& event) {
    std::lock_guard lock(mutex_);
    entries_.push_back(event);
}

std::vector<std::string> Log::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

bool ScriptedInstaller::isInstalled() const {
    ++statusQueries;
    return installed;
}

bool ScriptedInstaller::checkForUpdate() const {
    step("checkForUpdate");
    return mustDownload;
}

void ScriptedInstaller::step(const std::string& name) const {
    log_.add(ManualQueue::current() + " " + name);
    auto& queued = failures[name];
    if (queued.empty()) return;
    const update_client::ResourceError failure = queued.front();
    queued.pop_front();
    failure.raise();
}

ScriptedPlatform::Script* ScriptedPlatform::script = nullptr;

long ScriptedPlatform::Alert::runModal() const {
    std::string line = ManualQueue::current() + " alert " + title_ + " | " + message_ + " |" +
                       (style_ == platform::ui::AlertStyle::warning ? " warning |" : " ? |");
    for (const std::string& button : buttons_) line += " " + button + ";";
    script->log.add(line);
    if (script->answers.empty()) return platform::ui::kModalResponseStop;
    const long answer = script->answers.front();
    script->answers.pop_front();
    return answer;
}

ScriptedPlatform::Application& ScriptedPlatform::application() {
    static Application application;
    return application;
}

ScriptedPlatform::Workspace& ScriptedPlatform::workspace() {
    static Workspace workspace;
    return workspace;
}

std::string alertLine(const std::string& message) {
    return "main alert Ошибка | " + message +
           " | warning | Попробовать снова; Написать в поддержку; Закрыть;";
}

}  // namespace app_test
