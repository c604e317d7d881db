#include "platform/foundation/FileLock.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <optional>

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
        EXPECT_FALSE(fs::exists(outside / "made"));
        if (c.flockError != 0) {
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
    test_support::writeFile(source / "present.lock", "");
    const test_support::ScopedReadOnlyView readOnly(source, folder);
    if (!readOnly.mounted()) GTEST_SKIP() << "cannot mount here";
    {
        const platform::FileLock lock(folder / "present.lock");
        EXPECT_TRUE(isLocked(folder / "present.lock"));
    }
    withinDeadline([&] { const platform::FileLock lock(folder / "missing.lock"); });
    EXPECT_FALSE(fs::exists(folder / "missing.lock"));
}
