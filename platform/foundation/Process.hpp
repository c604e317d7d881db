#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.hpp"

namespace platform {

// One start of a program: no shell, the arguments passed as they are, environment and standard
// streams inherited from this process unless told otherwise, and no other descriptor of this
// process.
class Process {
public:
    Process() = default;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    // A started process that was neither waited for nor detached is reaped in the background.
    ~Process();

    void setExecutable(std::filesystem::path executable) { executable_ = std::move(executable); }
    void setArguments(std::vector<std::string> arguments) { arguments_ = std::move(arguments); }
    void setCurrentDirectory(std::filesystem::path folder) {
        currentDirectory_ = std::move(folder);
    }
    // Variables of this process's environment, by their whole names, that the child does not get.
    void removeEnvironmentVariables(std::vector<std::string> names) {
        removedVariables_ = std::move(names);
    }
    // The child can ask nobody anything: its standard input is /dev/null, and it runs in a session
    // of its own, without a controlling terminal, so that opening /dev/tty fails too. It is
    // waited for as any other.
    void keepFromTerminal() { keptFromTerminal_ = true; }

    // Starts the process and returns at once; the error when nothing could be started.
    [[nodiscard]] ErrorPtr launch();

    // Starts the process in a session of its own, so that it outlives this one. It is never waited
    // for; it is reaped in the background should it end while this process still runs.
    [[nodiscard]] ErrorPtr launchDetached();

    // Blocks until the process has ended and sets its exit status, or 128 + the signal that ended
    // it. The error when there is nothing to wait for or the wait itself fails.
    [[nodiscard]] ErrorPtr waitUntilExit(int& status);

private:
    ErrorPtr spawn(bool newSession);

    std::filesystem::path executable_;
    std::vector<std::string> arguments_;
    std::optional<std::filesystem::path> currentDirectory_;
    std::vector<std::string> removedVariables_;
    bool keptFromTerminal_ = false;
    pid_t pid_ = -1;
};

}  // namespace platform
