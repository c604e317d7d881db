/*
 * Builds the surroundings tests run in and takes them down again. Folders are noted as leftovers
 * once made and forgotten once removed, so a program ended by a passed deadline can still clear
 * them. Shell commands and forked children are waited for under that deadline. Set-up steps that
 * fail throw, whereas reading a missing file just gives empty content.
 */
#include "tests/support/Fixtures.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "platform/foundation/Posix.hpp"
#include "tests/support/Deadline.hpp"
#include "tests/support/Leftovers.hpp"

namespace fs = std::filesystem;

namespace test_support {

TempDir::TempDir() {
    // mkdtemp writes the chosen name over the six X in place, so it needs a writable string.
    std::string pattern = (fs::temp_directory_path() / "tolvera-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    noteFolder(path_);
}

TempDir::~TempDir() {
    // Removed before it is forgotten: a program ended between the two still has the folder on its
    // list.
    removeFolder(path_);
    forgetFolder(path_);
}

// The environment is the last member, so it is restored before the folder that HOME points at is
// removed.
ScopedHome::ScopedHome(const std::string& name)
    : home_(dir_.path() / name),
      environment_{{"HOME", home_.string()}, {"XDG_CONFIG_HOME", std::nullopt}} {
    fs::create_directories(home_);
}

ScopedIgnoredChildSignal::ScopedIgnoredChildSignal() : previous_(std::signal(SIGCHLD, SIG_IGN)) {}

ScopedIgnoredChildSignal::~ScopedIgnoredChildSignal() {
    std::signal(SIGCHLD, previous_);
}

void makeFakeRuntimeZip(const fs::path& zip, bool withTopFolder, int exitStatus) {
    TempDir staging;
    const fs::path bin = withTopFolder ? staging.path() / "java" / "bin" : staging.path() / "bin";
    fs::create_directories(bin);
    // The script writes to a temporary name and then renames it, so a test that polls for the file
    // never reads half a record.
    writeFile(bin / "java",
              "#!/bin/sh\n"
              "out=\"$PWD/launcher-call.txt\"\n"
              "{ printf '%s\\n' \"$PWD\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > "
              "\"$out.tmp\"\n"
              "mv \"$out.tmp\" \"$out\"\n"
              "exit " +
                  std::to_string(exitStatus) + "\n");
    // Mode 0744: the zip carries the owner's execute bit along, without which the unpacked script
    // could not be started.
    fs::permissions(bin / "java",
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    const std::string top = withTopFolder ? "java" : "bin";
    std::error_code ec;
    // zip adds to an archive that already exists, so an old one would leave its entries in the
    // new.
    fs::remove(zip, ec);
    // The change of folder makes the stored names start at java/ or bin/; the zip path must
    // therefore be absolute.
    if (runShell("cd '" + staging.path().string() + "' && zip -qr '" + zip.string() + "' " + top) !=
        0) {
        throw std::runtime_error("zip failed");
    }
}

std::vector<std::string> readLines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

void writeFile(const fs::path& file, const std::string& content) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
    // A file that could not be opened shows up here too, since the stream stays failed.
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool waitForFile(const fs::path& file, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!fs::exists(file)) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

int runShell(const std::string& command) {
    const int status = withinDeadline([&command] { return std::system(command.c_str()); });
    // A shell ended by a signal has no exit status and gives -1, as does a failed system call.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool isLocked(const fs::path& file) {
    // A flock belongs to the open file, so a fresh open also meets a lock held by this very
    // process. Without O_NONBLOCK, opening a pipe could hang.
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        if (errno == ENOENT || errno == ELOOP) return false;
        throw std::runtime_error("cannot open " + file.string());
    }
    const bool free = ::flock(descriptor, LOCK_EX | LOCK_NB) == 0;
    // Kept at once, because close may overwrite errno.
    const int error = errno;
    ::close(descriptor);
    if (!free && error != EWOULDBLOCK) throw std::runtime_error("flock failed");
    return !free;
}

std::string answerFromChild(const std::function<std::string()>& work) {
    int result[2];
    // Close-on-exec keeps programs started by the work from holding the write end, which would
    // delay the end of the answer.
    if (::pipe2(result, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        ::close(result[0]);
        const std::string answer = work();
        (void)platform::writeAll(result[1], answer);
        ::_exit(0);
    }
    ::close(result[1]);
    const platform::FileDescriptor reader(result[0]);
    return withinDeadline([&] {
        std::string text;
        char buffer[4096];
        // Reads to the end before waiting: a child with more text than the pipe holds would
        // otherwise block in its write and never exit.
        for (ssize_t count; (count = ::read(reader.get(), buffer, sizeof buffer)) > 0;) {
            text.append(buffer, static_cast<size_t>(count));
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return text;
    });
}

}  // namespace test_support
