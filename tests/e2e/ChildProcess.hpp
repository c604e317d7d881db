#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

// A program that a test starts and watches from outside: environment and standard error
// inherited, standard output inherited or read through a pipe. One that is still running when the
// object goes is killed and reaped, so a failed test leaves nothing behind.
class ChildProcess {
public:
    enum class Output { inherit, capture };

    ChildProcess(const std::vector<std::string>& command, Output output = Output::inherit);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Polls until the program has ended: its exit status, or 128 + the signal that ended it; none
    // when it still runs at the deadline.
    std::optional<int> waitForExit(std::chrono::milliseconds deadline);

    // The next line of a captured output, without its end; none at the end of the output or when
    // no whole line has come by the deadline.
    std::optional<std::string> readLine(std::chrono::milliseconds deadline);

    void sendSignal(int signal) const;

private:
    pid_t pid_ = -1;
    int output_ = -1;
    std::string pending_;
};

}  // namespace e2e
