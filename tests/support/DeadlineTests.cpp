#include "tests/support/Deadline.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <sstream>
#include <string>

#include "platform/foundation/Posix.hpp"
#include "tests/support/Fixtures.hpp"
#include "tests/support/Leftovers.hpp"
#include "tests/support/Mounts.hpp"

namespace fs = std::filesystem;

TEST(Deadline, AProgramEndedByItLeavesNeitherItsFoldersNorItsMountsBehind) {
#if !defined(__linux__)
    GTEST_SKIP() << "reads /proc";
#endif
    // The parent's, which a child must leave alone; apart, since a mount keeps its folder.
    const test_support::TempDir parents, parentsMounts;
    const test_support::ScopedSmallDisk parentsDisk(parentsMounts.path() / "small");
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipe[0]);
        // The failure it reports is not this test's.
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        try {
            const test_support::TempDir dir;
            const test_support::ScopedSmallDisk disk(dir.path() / "small");
            (void)platform::writeAll(
                pipe[1], dir.path().string() + "\n" +
                             (disk.mounted() ? (dir.path() / "small").string() : "") + "\n");
            std::promise<void> never;
            test_support::withinDeadline([&] { never.get_future().wait(); },
                                         std::chrono::seconds(1));
        } catch (...) {
        }
        ::_exit(0);
    }
    ::close(pipe[1]);
    // The child keeps its end open: the answer ends when the child has ended, and with it whatever
    // it left to finish its clean-up.
    const platform::FileDescriptor reader(pipe[0]);
    int status = 0;
    const std::string text = test_support::withinDeadline([&] {
        std::string text;
        char buffer[4096];
        for (ssize_t count; (count = ::read(reader.get(), buffer, sizeof buffer)) > 0;) {
            text.append(buffer, static_cast<size_t>(count));
        }
        ::waitpid(child, &status, 0);
        return text;
    });
    std::istringstream lines(text);
    std::string folder, mountPoint;
    std::getline(lines, folder);
    std::getline(lines, mountPoint);
    ASSERT_FALSE(folder.empty()) << "the child made no folder";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == EXIT_FAILURE) << status;
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(fs::exists(parents.path()));
    if (parentsDisk.mounted()) {
        EXPECT_TRUE(test_support::mountedAt(parentsMounts.path() / "small"));
    }
    // The child shared this process's mount namespace: what it left mounted would show here.
    const bool leftMounted = !mountPoint.empty() && test_support::mountedAt(mountPoint);
    EXPECT_FALSE(leftMounted) << mountPoint;
    // Whatever a broken clean-up left.
    if (leftMounted) ::umount2(mountPoint.c_str(), MNT_DETACH);
    test_support::removeFolder(folder);
    if (mountPoint.empty()) GTEST_SKIP() << "cannot mount a small file system here";
}
