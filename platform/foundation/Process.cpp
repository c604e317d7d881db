/*
 * Starts programs with posix_spawn and sees to it that ended children are reaped. Both launch
 * methods go through spawn, which turns the stored settings into file actions, attributes,
 * arguments and an environment, so settings must be made before the start. A positive pid_ marks a
 * child still to be waited for: waitUntilExit waits for it, while launchDetached and the
 * destructor leave it to a background thread.
 */
#include "platform/foundation/Process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/foundation/FileManager.hpp"
#include "platform/foundation/Posix.hpp"

extern char** environ;

namespace platform {

namespace {

// Reaps a detached or dropped child so that it leaves no zombie behind while this process runs.
void reapInBackground(pid_t pid) noexcept {
    try {
        // The pid is captured by value, since the Process may be gone while the thread still
        // waits.
        std::thread([pid]() noexcept {
            int status = 0;
            (void)waitForExit(pid, status);
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the child stays a zombie until this process ends, which is harmless.
    }
}

// Ties the init and destroy calls to a scope, so that the error return in spawn releases both
// objects too. Not copyable, because each may be destroyed only once.
class SpawnSettings {
public:
    SpawnSettings() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSettings() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

// This process's environment without the named variables; the entries stay this process's.
std::vector<char*> environmentWithout(const std::vector<std::string>& names) {
    std::vector<char*> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        // "HOME=/root" gives "HOME"; an entry without '=' counts as a name in full. Whole names
        // are compared, so removing "PATH" leaves "PATH_INFO" alone.
        const std::string_view name = text.substr(0, text.find('='));
        if (std::find(names.begin(), names.end(), name) == names.end()) entries.push_back(*entry);
    }
    entries.push_back(nullptr);
    return entries;
}

}  // namespace

Process::~Process() {
    if (pid_ > 0) reapInBackground(pid_);
}

ErrorPtr Process::launch() {
    return spawn(false);
}

ErrorPtr Process::launchDetached() {
    ErrorPtr error = spawn(true);
    if (!error) {
        reapInBackground(pid_);
        // The background thread now reaps the child, so neither waitUntilExit nor the destructor
        // may wait for it again.
        pid_ = -1;
    }
    return error;
}

ErrorPtr Process::spawn(bool newSession) {
    SpawnSettings settings;
    if (currentDirectory_) {
        posix_spawn_file_actions_addchdir_np(&settings.actions, currentDirectory_->c_str());
    }
    if (keptFromTerminal_) {
        posix_spawn_file_actions_addopen(&settings.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    short flags = newSession || keptFromTerminal_ ? POSIX_SPAWN_SETSID : 0;
    // The child gets the standard streams and nothing else of ours: no connection, no pipe,
    // whether or not it was opened close-on-exec.
#if defined(__APPLE__)
    flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
    // The flag above closes every descriptor that no file action names, so the three standard
    // streams have to be listed.
    for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_addinherit_np(&settings.actions, fd);
#elif defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    posix_spawn_file_actions_addclosefrom_np(&settings.actions, 3);
#else
#error "no way to keep this process's descriptors from a child"
#endif
    posix_spawnattr_setflags(&settings.attributes, flags);

    std::vector<char*> argv;
    const std::string program = executable_.string();
    // posix_spawn takes pointers to non-const char but does not change the texts. They point into
    // program and arguments_, which both outlive the call.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments_)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    std::vector<char*> environment = environmentWithout(removedVariables_);
    pid_t pid = -1;
    const int result = posix_spawn(&pid, program.c_str(), &settings.actions, &settings.attributes,
                                   argv.data(), environment.data());
    // posix_spawn returns the error number itself, so errno is not consulted here.
    if (result != 0) {
        return systemError(std::error_code(result, std::generic_category()),
                           "Could not start " + quoted(executable_));
    }
    pid_ = pid;
    return nullptr;
}

ErrorPtr Process::waitUntilExit(int& status) {
    // Stays the answer when no child was started, or when it was already waited for or detached.
    std::error_code ec = std::make_error_code(std::errc::no_child_process);
    if (pid_ > 0) ec = waitForExit(pid_, status);
    // Cleared even when the wait fails, so that a second call does not wait on a pid the system
    // may have given to another process.
    pid_ = -1;
    return ec ? systemError(ec, "Could not wait for " + quoted(executable_) + " to end") : nullptr;
}

}  // namespace platform
