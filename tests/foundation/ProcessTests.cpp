/*
 * Starts real /bin/sh children through Process and checks what reaches them and what comes back:
 * arguments, working folder, environment, descriptors, session, exit status and start failures.
 * The scripts report by writing into files in a TempDir, which the test reads once the child has
 * ended or the file has appeared. Where a child has to be still running while the test looks at
 * it, it loops until the test creates a gate file. Waits run under a deadline, so that a hanging
 * child becomes a failure. Errors are null on success, and the status comes back through a
 * variable that starts at -1, which no exit gives.
 */
#include "platform/foundation/Process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "platform/foundation/Posix.hpp"

#include "tests/support/Deadline.hpp"
#include "tests/support/Fixtures.hpp"

namespace fs = std::filesystem;
using platform::Process;
using test_support::TempDir;
using test_support::withinDeadline;

namespace {

// Waits for a started process under the test deadline.
platform::ErrorPtr waitUntilExit(Process& process, int& status) {
    return withinDeadline([&] { return process.waitUntilExit(status); });
}

// Makes `file` this process's standard input for the scope, so that what a child inherits of it
// shows, whatever input the test program itself was started with.
class ScopedStandardInput {
public:
    // The lowest free descriptor from 3 up is taken, so the copy does not land on a standard
    // stream, and close-on-exec keeps it out of the children. With no standard input to copy,
    // fcntl fails and `saved_` stays invalid.
    explicit ScopedStandardInput(const fs::path& file)
        : saved_(::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3)) {
        // The copy that dup2 makes has no close-on-exec flag, so a child can inherit it, while
        // `input` itself is closed when the constructor ends.
        const platform::FileDescriptor input(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
        if (!input.valid() || ::dup2(input.get(), STDIN_FILENO) < 0) {
            throw std::runtime_error("cannot read standard input from " + file.string());
        }
    }
    // Puts the saved input back, or leaves descriptor 0 closed again if the program started
    // without one.
    ~ScopedStandardInput() {
        if (saved_.valid()) {
            ::dup2(saved_.get(), STDIN_FILENO);
        } else {
            ::close(STDIN_FILENO);
        }
    }
    ScopedStandardInput(const ScopedStandardInput&) = delete;
    ScopedStandardInput& operator=(const ScopedStandardInput&) = delete;

private:
    const platform::FileDescriptor saved_;  // none where the program started without an input
};

}  // namespace

TEST(Process, ArgumentsTravelUnchangedWithoutAShell) {
    TempDir dir;
    const fs::path folder = dir.path() / "with space";
    fs::create_directory(folder);
    Process process;
    process.setExecutable("/bin/sh");
    // After the script, "sh" becomes $0, "a b" $1 and "$HOME;*" $2. Had the arguments gone through
    // a further shell, the space would split the first and the second would be expanded and cut at
    // the semicolon.
    process.setArguments(
        {"-c", "pwd > out.txt; printf '%s\\n' \"$1\" \"$2\" >> out.txt", "sh", "a b", "$HOME;*"});
    process.setCurrentDirectory(folder);
    ASSERT_EQ(process.launch(), nullptr);
    int status = -1;
    ASSERT_EQ(waitUntilExit(process, status), nullptr);
    EXPECT_EQ(status, 0);
    const std::vector<std::string> expected = {folder.string(), "a b", "$HOME;*"};
    EXPECT_EQ(test_support::readLines(folder / "out.txt"), expected);
}

TEST(Process, WaitAnswersTheExitStatusOrTheSignal) {
    // $$ is the shell's own process id, so the second script dies by the signal; SIGTERM is 15,
    // which makes the expected status 128 + 15 = 143.
    const struct {
        const char* script;
        int status;
    } rows[] = {{"exit 9", 9}, {"kill -TERM $$", 128 + SIGTERM}};
    for (const auto& row : rows) {
        Process process;
        process.setExecutable("/bin/sh");
        process.setArguments({"-c", row.script});
        ASSERT_EQ(process.launch(), nullptr);
        int status = -1;
        ASSERT_EQ(waitUntilExit(process, status), nullptr) << row.script;
        EXPECT_EQ(status, row.status) << row.script;
    }
}

TEST(Process, AWaitThatFailsIsAnErrorNotAStatus) {
    // While SIGCHLD is ignored the system reaps ended children itself, so the wait finds no child
    // left and fails with ECHILD. It has to be in place before the launch.
    const test_support::ScopedIgnoredChildSignal reapedBySystem;
    Process process;
    process.setExecutable("/bin/sh");
    process.setArguments({"-c", "exit 0"});
    ASSERT_EQ(process.launch(), nullptr);
    int status = -1;
    const auto error = waitUntilExit(process, status);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->localizedDescription(),
              "Could not wait for “/bin/sh” to end: " +
                  std::error_code(ECHILD, std::generic_category()).message());
    // A failed wait leaves the caller's variable as it was.
    EXPECT_EQ(status, -1);
}

TEST(Process, TheChildGetsTheStandardStreamsAndNoOtherDescriptor) {
#if !defined(__linux__)
    GTEST_SKIP() << "reads /proc";
#endif
    TempDir dir;
    // Open without close-on-exec, as a library might leave a socket.
    const platform::FileDescriptor inherited(::open("/dev/null", O_RDONLY));
    ASSERT_TRUE(inherited.valid());
    // The child writes its id under a temporary name and renames it, so the test cannot read a
    // half-written "pid". It then loops until "gate" exists.
    const fs::path pidFile = dir.path() / "pid", gate = dir.path() / "gate";
    Process process;
    process.setExecutable("/bin/sh");
    // It stays until the test has looked at its descriptors.
    process.setArguments(
        {"-c",
         "echo $$ > \"$1.tmp\"; mv \"$1.tmp\" \"$1\"; while [ ! -e \"$2\" ]; do sleep 0.01; done",
         "sh", pidFile.string(), gate.string()});
    ASSERT_EQ(process.launch(), nullptr);
    ASSERT_TRUE(test_support::waitForFile(pidFile));
    const fs::path fds = "/proc/" + test_support::readLines(pidFile).at(0) + "/fd";
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fds)) names.push_back(entry.path().filename());
    // Directory iteration has no fixed order, and the comparison below needs one.
    std::sort(names.begin(), names.end());
    // The gate opens before the names are compared, so the child can end even if that comparison
    // fails.
    test_support::writeFile(gate, "");
    int status = -1;
    ASSERT_EQ(waitUntilExit(process, status), nullptr);
    EXPECT_EQ(names, (std::vector<std::string>{"0", "1", "2"}));
}

TEST(Process, AMissingOrNotExecutableProgramIsAStartFailureNamingIt) {
    TempDir dir;
    // It has the form of a script but counts on being written without execute permission, so
    // existing alone is not enough to start.
    test_support::writeFile(dir.path() / "plain", "#!/bin/sh\n");
    for (const fs::path& program : {dir.path() / "missing", dir.path() / "plain"}) {
        Process process;
        process.setExecutable(program);
        // The failure has to come from launch itself and not as the exit status of a child, so
        // there is nothing to wait for.
        const auto error = process.launch();
        ASSERT_NE(error, nullptr) << program;
        EXPECT_NE(error->localizedDescription().find(program.string()), std::string::npos);
    }
}

TEST(Process, ADetachedProcessRunsOnWithoutBeingWaitedFor) {
    TempDir dir;
    const fs::path gate = dir.path() / "gate";
    const fs::path done = dir.path() / "done";
    Process process;
    process.setExecutable("/bin/sh");
    // It runs until the test opens the gate, so launching cannot have waited for it.
    process.setArguments({"-c", "while [ ! -e \"$1\" ]; do sleep 0.01; done; touch \"$2\"", "sh",
                          gate.string(), done.string()});
    // If this did wait for the child, both would be stuck, because the gate is opened only further
    // down; the deadline turns that into a failure.
    ASSERT_EQ(withinDeadline([&] { return process.launchDetached(); }), nullptr);
    EXPECT_FALSE(fs::exists(done));
    test_support::writeFile(gate, "");
    EXPECT_TRUE(test_support::waitForFile(done));
}

TEST(Process, RemovedVariablesAreNotPassedOnAndEveryOtherIs) {
    TempDir dir;
    const test_support::ScopedEnvironment environment{
        {"UNZIP", "-:"}, {"UNZIPOPT", "-l"}, {"KEPT", "k"}};
    const struct {
        std::vector<std::string> removed;
        const char* expected;
    } rows[] = {
        {{}, "-:|-l|k"},
        {{"UNZIP"}, "unset|-l|k"},  // by the whole name, not as a prefix
        {{"UNZIP", "UNZIPOPT"}, "unset|unset|k"},
    };
    for (const auto& row : rows) {
        Process process;
        process.setExecutable("/bin/sh");
        // `${NAME-unset}` without a colon gives "unset" only for a variable that does not exist.
        // One passed on with an empty value would show as an empty field instead.
        process.setArguments({"-c",
                              "printf '%s|%s|%s' \"${UNZIP-unset}\" \"${UNZIPOPT-unset}\" "
                              "\"${KEPT-unset}\" > \"$1\"",
                              "sh", (dir.path() / "out").string()});
        process.removeEnvironmentVariables(row.removed);
        ASSERT_EQ(process.launch(), nullptr);
        int status = -1;
        ASSERT_EQ(waitUntilExit(process, status), nullptr);
        // The script's `>` truncates the file, so each row reads only its own output.
        EXPECT_EQ(test_support::readFile(dir.path() / "out"), row.expected);
    }
}

TEST(Process, AProcessKeptFromTheTerminalReadsNothingAndLeadsASessionOfItsOwn) {
#if !defined(__linux__)
    GTEST_SKIP() << "reads /proc";
#endif
    TempDir dir;
    // Something to read, which the child would get were its input inherited.
    test_support::writeFile(dir.path() / "typed", "typed\n");
    const ScopedStandardInput input(dir.path() / "typed");
    Process process;
    // The path after the script becomes $0, here the output file. It receives the process id and
    // the session on one line, then what descriptor 0 points to, then whatever cat can read from
    // it.
    process.setExecutable("/bin/sh");
    // The session is the sixth field of /proc/<pid>/stat; the name field, "(sh)", holds no space.
    process.setArguments({"-c",
                          "set -- $(cat /proc/$$/stat); echo \"$1 $6\" > \"$0\"; "
                          "readlink /proc/$$/fd/0 >> \"$0\"; cat >> \"$0\"",
                          (dir.path() / "out").string()});
    process.keepFromTerminal();
    ASSERT_EQ(process.launch(), nullptr);
    int status = -1;
    ASSERT_EQ(waitUntilExit(process, status), nullptr);
    EXPECT_EQ(status, 0);
    const auto lines = test_support::readLines(dir.path() / "out");
    ASSERT_FALSE(lines.empty());
    const auto ids = lines[0].find(' ');
    ASSERT_NE(ids, std::string::npos);
    EXPECT_EQ(lines[0].substr(0, ids), lines[0].substr(ids + 1)) << "session id equals pid";
    // The new session must also differ from the one the test program runs in.
    EXPECT_NE(lines[0].substr(ids + 1), std::to_string(::getsid(0)));
    // Its input, and nothing read from it.
    EXPECT_EQ(std::vector(lines.begin() + 1, lines.end()), std::vector<std::string>{"/dev/null"});
}
