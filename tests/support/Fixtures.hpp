#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/ScopedEnvironment.hpp"

namespace test_support {

// A fresh folder, removed with everything in it at the end of the scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Points HOME at a fresh folder for the scope, with XDG_CONFIG_HOME unset so that the user's
// preferences lie in that home too; the earlier values come back afterwards.
class ScopedHome {
public:
    // The folder's name may hold spaces, to test that paths travel as one argument.
    explicit ScopedHome(const std::string& name = "home");
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;

    const std::filesystem::path& path() const { return home_; }
    std::filesystem::path dataFolder() const { return home_ / "Tolvera"; }

private:
    TempDir dir_;
    std::filesystem::path home_;
    ScopedEnvironment environment_;
};

// Ignores SIGCHLD for the scope: the system then reaps children itself, so waiting for one fails.
class ScopedIgnoredChildSignal {
public:
    ScopedIgnoredChildSignal();
    ~ScopedIgnoredChildSignal();
    ScopedIgnoredChildSignal(const ScopedIgnoredChildSignal&) = delete;
    ScopedIgnoredChildSignal& operator=(const ScopedIgnoredChildSignal&) = delete;

private:
    void (*previous_)(int);
};

// A zip whose java/bin/java is a shell script that records its working folder and arguments,
// one a line, in <the folder it was started in>/launcher-call.txt, then exits with `exitStatus`.
// Without the top folder the script lies at bin/java.
void makeFakeRuntimeZip(const std::filesystem::path& zip, bool withTopFolder = true,
                        int exitStatus = 0);

// What a fake runtime recorded: the working folder, then each argument.
std::vector<std::string> readLines(const std::filesystem::path& file);

void writeFile(const std::filesystem::path& file, const std::string& content);
std::string readFile(const std::filesystem::path& file);

// Polls until the file exists or the deadline passes; for processes that are not waited for.
bool waitForFile(const std::filesystem::path& file,
                 std::chrono::milliseconds deadline = std::chrono::seconds(30));

// Whether another open of the file would have to wait for its lock now; false when there is no
// file to lock at the path.
bool isLocked(const std::filesystem::path& file);

// Runs `work` in a forked child of this process and answers the text it returns, within the test
// deadline; for what must not touch this process (mounts of its own, another session or terminal).
std::string answerFromChild(const std::function<std::string()>& work);

// Runs a command through the shell and answers its exit status; for test set-up only.
int runShell(const std::string& command);

}  // namespace test_support
