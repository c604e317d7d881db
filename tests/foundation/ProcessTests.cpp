#include "platform/foundation/Process.hpp"

#include <gtest/gtest.h>

#include "tests/support/Fixtures.hpp"

namespace fs = std::filesystem;
using platform::Process;
using test_support::TempDir;

TEST(Process, ArgumentsTravelUnchangedWithoutAShell) {
    TempDir dir;
    const fs::path folder = dir.path() / "with space";
    fs::create_directory(folder);
    Process process;
    process.setExecutable("/bin/sh");
    process.setArguments(
        {"-c", "pwd > out.txt; printf '%s\\n' \"$1\" \"$2\" >> out.txt", "sh", "a b", "$HOME;*"});
    process.setCurrentDirectory(folder);
    ASSERT_EQ(process.launch(), nullptr);
    EXPECT_EQ(process.waitUntilExit(), 0);
    const std::vector<std::string> expected = {folder.string(), "a b", "$HOME;*"};
    EXPECT_EQ(test_support::readLines(folder / "out.txt"), expected);
}

TEST(Process, WaitAnswersTheExitStatus) {
    Process process;
    process.setExecutable("/bin/sh");
    process.setArguments({"-c", "exit 9"});
    ASSERT_EQ(process.launch(), nullptr);
    EXPECT_EQ(process.waitUntilExit(), 9);
}

TEST(Process, AMissingOrNotExecutableProgramIsAStartFailureNamingIt) {
    TempDir dir;
    test_support::writeFile(dir.path() / "plain", "#!/bin/sh\n");
    for (const fs::path& program : {dir.path() / "missing", dir.path() / "plain"}) {
        Process process;
        process.setExecutable(program);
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
    ASSERT_EQ(process.launchDetached(), nullptr);
    EXPECT_FALSE(fs::exists(done));
    test_support::writeFile(gate, "");
    EXPECT_TRUE(test_support::waitForFile(done));
}
