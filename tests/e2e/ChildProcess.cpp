/*
 * Starts a program with posix_spawn, then watches it through two handles: its process id for
 * waiting and signals, and the read end of a pipe for captured output. Both waits work against a
 * steady clock, so a change of the system time does not stretch or shorten them. Reaping the
 * program in waitForExit resets the process id, and from then on neither sendSignal nor the
 * destructor touches a process.
 */
#include "tests/e2e/ChildProcess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace e2e {

namespace {

class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;

    posix_spawn_file_actions_t actions;
};

// Follows the shell's convention: a program that returns 3 gives 3, one ended by SIGKILL (9) gives
// 128 + 9 = 137.
int exitStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& command, Output output) {
    if (command.empty()) throw std::invalid_argument("no command");
    SpawnActions spawn;
    int pipeEnds[2] = {-1, -1};
    if (output == Output::capture) {
        // Close-on-exec keeps the pipe out of every other program the test starts; the copy made
        // for this child's standard output loses the flag.
        if (pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_adddup2(&spawn.actions, pipeEnds[1], STDOUT_FILENO);
    }

    std::vector<char*> argv;
    for (const std::string& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // The path is used as given, without a search of PATH. A failure comes back as the result and
    // not in errno, which is why strerror gets the result below.
    const int result = posix_spawn(&pid_, argv[0], &spawn.actions, nullptr, argv.data(), environ);
    // The child has its own copy of the write end. If this one stayed open, the read end would
    // never report the end of the output.
    if (pipeEnds[1] >= 0) ::close(pipeEnds[1]);
    output_ = pipeEnds[0];
    if (result != 0) {
        // The destructor does not run for an object whose constructor throws, so the read end has
        // to be closed here.
        if (output_ >= 0) ::close(output_);
        throw std::runtime_error("cannot start " + command[0] + ": " + std::strerror(result));
    }
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        // A signal can interrupt the wait; without another try the killed child would stay a
        // zombie.
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (output_ >= 0) ::close(output_);
}

std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds deadline) {
    if (pid_ <= 0) throw std::logic_error("the process has already been waited for");
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // Once reaped, the id may be given to another process, so it must not be signalled or
            // waited for again.
            pid_ = -1;
            return exitStatus(status);
        }
        if (done < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
        if (std::chrono::steady_clock::now() > end) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds deadline) {
    if (output_ < 0) throw std::logic_error("the output is not captured");
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        // One read may bring several lines or part of one. If "a\nb" arrives, this call returns
        // "a" and "b" stays in pending_ until its newline comes, even across calls that run out of
        // time.
        if (const auto newline = pending_.find('\n'); newline != std::string::npos) {
            std::string line = pending_.substr(0, newline);
            pending_.erase(0, newline + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd ready{output_, POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) return std::nullopt;
        char buffer[256];
        const ssize_t got = ::read(output_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        // Zero is the end of the output; text left without a final newline is not returned as a
        // line.
        if (got <= 0) return std::nullopt;
        pending_.append(buffer, static_cast<std::size_t>(got));
    }
}

void ChildProcess::sendSignal(int signal) const {
    if (pid_ > 0) ::kill(pid_, signal);
}

}  // namespace e2e
