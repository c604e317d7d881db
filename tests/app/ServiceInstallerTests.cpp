#include "app/Installer.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/app/Scripted.hpp"
#include "tests/support/Fixtures.hpp"

extern char** environ;

// The launcher is started while the lock is held and outlives the run: it must not take the lock
// along.
TEST(ServiceInstaller, TheDataFolderLockLastsAsLongAsItsHolderAndNoProgramStartedInheritsIt) {
    const test_support::ScopedHome home;
    const app::ServiceInstaller installer(
        std::make_shared<installer::InstallerService>(nullptr, nullptr));
    installer.createFolder();
    const auto lockFile = home.dataFolder() / ".lock";

    pid_t child = -1;
    {
        const platform::FileLock lock = installer.lockDataFolder();
        EXPECT_TRUE(test_support::isLocked(lockFile));
        // The child says when it runs: only then has its start closed what it does not inherit.
        int ready[2];
        ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ready[1], STDOUT_FILENO);
        char* argv[] = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"),
                        const_cast<char*>("echo; exec /bin/sleep 600"), nullptr};
        const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(ready[1]);
        char byte = 0;
        const bool running = spawned == 0 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        ASSERT_TRUE(running);
    }
    EXPECT_FALSE(test_support::isLocked(lockFile));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
}
