#include "platform/foundation/Process.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "platform/foundation/FileManager.hpp"

extern char** environ;

namespace platform {

namespace {

int waitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

void reapInBackground(pid_t pid) {
    std::thread([pid] { waitFor(pid); }).detach();
}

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
        pid_ = -1;
    }
    return error;
}

ErrorPtr Process::spawn(bool newSession) {
    SpawnSettings settings;
    if (currentDirectory_) {
        posix_spawn_file_actions_addchdir_np(&settings.actions, currentDirectory_->c_str());
    }
    if (newSession) {
        posix_spawnattr_setflags(&settings.attributes, POSIX_SPAWN_SETSID);
    }

    std::vector<char*> argv;
    const std::string program = executable_.string();
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments_)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int result = posix_spawn(&pid, program.c_str(), &settings.actions, &settings.attributes,
                                   argv.data(), environ);
    if (result != 0) {
        return systemError(std::error_code(result, std::generic_category()),
                           "Could not start " + quoted(executable_));
    }
    pid_ = pid;
    return nullptr;
}

int Process::waitUntilExit() {
    if (pid_ <= 0) return -1;
    const int status = waitFor(pid_);
    pid_ = -1;
    return status;
}

}  // namespace platform
