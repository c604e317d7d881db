// Starts one command and measures it from outside: prints "<exit status> <milliseconds from the
// start to the launcher's start> <peak RSS of the command in KiB>". The launcher's start is the
// wall-clock time in nanoseconds since the epoch that the fake runtime writes into STAMP_FILE.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

extern char** environ;

namespace {

long long realtimeNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: startup_harness STAMP_FILE COMMAND [ARGUMENT...]\n";
        return 2;
    }
    const std::filesystem::path stamp = argv[1];
    std::error_code ignored;
    std::filesystem::remove(stamp, ignored);

    const long long start = realtimeNanoseconds();
    pid_t pid = -1;
    if (const int result = posix_spawn(&pid, argv[2], nullptr, nullptr, argv + 2, environ)) {
        std::cerr << "cannot start " << argv[2] << ": " << std::strerror(result) << '\n';
        return 2;
    }
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) return 2;
    }

    // The launcher is not waited for by the application; give it a generous while to show up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    long long launched = 0;
    while (!(std::ifstream(stamp) >> launched)) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::cerr << "the launcher did not start\n";
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::printf("%d %.2f %ld\n", exitStatus, (launched - start) / 1e6, usage.ru_maxrss);
    return exitStatus == 0 ? 0 : 1;
}
