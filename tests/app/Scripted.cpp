/*
 * Installer steps and desktop calls each add a line to one shared log, starting with the name of
 * the queue whose job makes the call. A posted job only waits until drain, or a direct runOne,
 * takes it out and runs it on the calling thread. Failures and alert answers are queued beforehand
 * and used up from the front.
 */
#include "tests/app/Scripted.hpp"

#include <stdexcept>
#include <utility>

#include "platform/foundation/Error.hpp"
#include "tests/support/Deadline.hpp"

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
    // The job runs after the mutex is released, so it may post to this same queue without
    // deadlock. Restoring the outer name lets a job run another queue's job and then go on logging
    // under its own queue.
    const std::string* outer = runningQueue;
    runningQueue = &name_;
    job();
    runningQueue = outer;
    return true;
}

std::string ManualQueue::current() {
    return runningQueue ? *runningQueue : "?";
}

void Log::add(const std::string& event) {
    std::lock_guard lock(mutex_);
    entries_.push_back(event);
}

std::vector<std::string> Log::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

std::exception_ptr thrown(const update_client::ResourceError& error) {
    return std::make_exception_ptr(
        platform::ErrorException(std::make_shared<update_client::ResourceError>(error)));
}

bool ScriptedInstaller::isInstalled() const {
    ++statusQueries;
    return installed;
}

platform::FileLock ScriptedInstaller::lockDataFolder() const {
    return platform::FileLock(lockFile());
}

bool ScriptedInstaller::checkForUpdate() const {
    step("checkForUpdate");
    return mustDownload;
}

std::set<std::thread::id> ScriptedInstaller::threads() const {
    std::lock_guard lock(mutex_);
    return threads_;
}

std::map<std::string, bool> ScriptedInstaller::lockedDuring() const {
    std::lock_guard lock(mutex_);
    return lockedDuring_;
}

// Logs before it throws, so a failing step still shows in the log. With one failure queued, the
// first call throws and the second returns.
void ScriptedInstaller::step(const std::string& name) const {
    log_.add(ManualQueue::current() + " " + name);
    {
        std::lock_guard lock(mutex_);
        threads_.insert(std::this_thread::get_id());
        // A step that runs again overwrites its earlier answer, so the map tells of the last run.
        lockedDuring_[name] = dataFolderLocked();
    }
    auto& queued = failures[name];
    if (queued.empty()) return;
    const std::exception_ptr failure = queued.front();
    queued.pop_front();
    std::rethrow_exception(failure);
}

long ScriptedDesktop::runModal(const platform::ui::Alert& alert) const {
    std::string line = ManualQueue::current() + " alert " + alert.messageText + " | " +
                       alert.informativeText + " |";
    for (const std::string& button : alert.buttons) line += " " + button + ";";
    log_.add(line);
    if (answers.empty()) return platform::ui::kModalResponseStop;
    const long answer = answers.front();
    answers.pop_front();
    return answer;
}

void ScriptedDesktop::terminate() const {
    log_.add(ManualQueue::current() + " terminate");
}

void ScriptedDesktop::openURL(const std::string& address) const {
    log_.add(ManualQueue::current() + " open " + address);
}

void ScriptedDesktop::drain() const {
    // A run that keeps posting, or a step that waits (for the lock, say), would never end.
    const test_support::ScopedDeadline deadline;
    // A background job runs only when no main job waits, and after it the main queue is asked
    // again.
    while (mainJobs.runOne() || backgroundJobs.runOne()) {
    }
}

// Has to match the line that runModal builds, character for character, for an alert shown by a job
// of the main queue.
std::string alertLine(const std::string& message) {
    return "main alert Ошибка | " + message +
           " | Попробовать снова; Написать в поддержку; Закрыть;";
}

}  // namespace app_test
