/*
 * Checks that a FileLock keeps others out for as long as it lives, and that construction neither
 * throws nor waits where no lock can be had. The tests put different things at the lock's path,
 * construct the lock and then look at it with isLocked or at the file system. Constructions that
 * might block run under withinDeadline. Two tests depend on what the machine permits, a mount or a
 * change of user, and skip themselves where that is refused.
 */
#include "platform/foundation/FileLock.hpp"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "tests/support/Deadline.hpp"
#include "tests/support/FailingFlock.hpp"
#include "tests/support/Fixtures.hpp"
#include "tests/support/Mounts.hpp"

namespace fs = std::filesystem;
using test_support::isLocked;
using test_support::TempDir;
using test_support::withinDeadline;

TEST(FileLock, KeepsOthersOutUntilItGoes) {
    TempDir dir;
    const fs::path file = dir.path() / ".lock";
    {
        const platform::FileLock lock(file);
        EXPECT_TRUE(isLocked(file));
    }
    EXPECT_FALSE(isLocked(file));
}

TEST(FileLock, WhatCannotBeLockedIsGoneOnWithoutAndNothingIsMadeThroughALink) {
    TempDir dir;
    const fs::path file = dir.path() / ".lock";
    const fs::path outside = dir.path() / "outside";
    // A flockError other than 0 makes flock fail with that error for the case. Those cases put
    // nothing at the path, so the lock has to create the file itself.
    const struct {
        const char* name;
        std::function<void()> make;
        int flockError;
    } cases[] = {
        {"a folder", [&] { fs::create_directory(file); }, 0},
        {"a link to nothing", [&] { fs::create_symlink(outside / "made", file); }, 0},
        {"a link to a file",
         [&] {
             test_support::writeFile(outside / "file", "x");
             fs::create_symlink(outside / "file", file);
         },
         0},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0); }, 0},
        {"no locks on the file system", [] {}, ENOLCK},
        {"locks not offered", [] {}, EOPNOTSUPP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes a link itself and not what it points to, so each case starts without a lock file
        // and with an empty outside folder.
        fs::remove_all(file);
        fs::remove_all(outside);
        fs::create_directory(outside);
        c.make();
        std::optional<test_support::ScopedFailingFlock> failing;
        if (c.flockError != 0) failing.emplace(c.flockError);
        // Construction returns at once, without a lock.
        withinDeadline([&] {
            const platform::FileLock lock(file);
            if (!failing) {
                EXPECT_FALSE(isLocked(outside / "file"));
            }
        });
        failing.reset();
        // Opening the dangling link with creation allowed would have made this file.
        EXPECT_FALSE(fs::exists(outside / "made"));
        if (c.flockError != 0) {
            // The file was created before flock refused, and it stays as a regular file.
            EXPECT_TRUE(fs::is_regular_file(file));
        }
    }
}

TEST(FileLock, AReadOnlyFolderStillLocksTheFileThatIsThereAndGoesOnWithoutOne) {
    TempDir dir;
    const fs::path source = dir.path() / "source";
    const fs::path folder = dir.path() / "read-only";
    fs::create_directories(source);
    fs::create_directories(folder);
    // Written through the source folder before the view is mounted, since nothing can be created
    // in the view afterwards.
    test_support::writeFile(source / "present.lock", "");
    const test_support::ScopedReadOnlyView readOnly(source, folder);
    if (!readOnly.mounted()) GTEST_SKIP() << "cannot mount here";
    {
        const platform::FileLock lock(folder / "present.lock");
        EXPECT_TRUE(isLocked(folder / "present.lock"));
    }
    // The file is not there and cannot be created; an exception from the constructor would fail
    // the test.
    withinDeadline([&] { const platform::FileLock lock(folder / "missing.lock"); });
    EXPECT_FALSE(fs::exists(folder / "missing.lock"));
}

TEST(FileLock, AFileNotOursToWriteIsLockedReadOnlyAndAFIFOIsGoneOnWithoutWaiting) {
    // Root opens anything for writing, so as root the lock is taken as another user; anyone else
    // may not write what has mode 0444 either.
    const bool asAnotherUser = ::geteuid() == 0;
    TempDir dir;
    fs::permissions(dir.path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const struct {
        const char* name;
        std::function<void(const fs::path&)> make;
        const char* expected;
    } cases[] = {
        {"a file", [](const fs::path& file) { test_support::writeFile(file, ""); }, "locked"},
        // Opened for reading only, a FIFO would wait for a writer but for O_NONBLOCK.
        {"a FIFO", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0444), 0); },
         "not locked"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir.path() / (std::string(c.name) + ".lock");
        c.make(file);
        // The mode given to mkfifo is cut by the umask: under 077, 0444 would become 0400 and shut
        // the other user out. Setting the mode afterwards avoids that, and lets writeFile finish
        // before the file becomes read-only.
        fs::permissions(file,
                        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        // The change of user cannot be undone, so it happens in a child. The test itself keeps its
        // rights for the next case and for removing the folder.
        const std::string answer = test_support::answerFromChild([&]() -> std::string {
            // Groups go first and the user last: once the user id is no longer root's, the process
            // may not change its groups. All three ids are set, so no saved id is left to return
            // to.
            if (asAnotherUser &&
                (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                 ::setresuid(65534, 65534, 65534) != 0)) {
                return "skip: cannot become another user here";
            }
            // The temporary folder may lie below one that the new user cannot enter. Without this
            // check that would look like a lock that failed.
            if (::access(file.c_str(), R_OK) != 0) {
                return "skip: the other user cannot reach the temporary folder";
            }
            // Within the child, so that an open that waits ends the child rather than outlive it.
            try {
                // Half the usual deadline, so that the child can report its own timeout before a
                // full one would have passed.
                return withinDeadline(
                    [&] {
                        const platform::FileLock lock(file);
                        return std::string(isLocked(file) ? "locked" : "not locked");
                    },
                    test_support::kTestDeadline / 2);
            } catch (const std::exception& e) {
                // The text of the exception becomes the answer; it matches neither expected value,
                // so the case fails and shows the reason.
                return e.what();
            }
        });
        // The prefix "skip: " is 6 characters long, so substr(6) leaves just the reason.
        if (answer.starts_with("skip: ")) GTEST_SKIP() << answer.substr(6);
        EXPECT_EQ(answer, c.expected);
    }
}
