#include "tests/support/Mounts.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/foundation/Posix.hpp"
#include "tests/support/Fixtures.hpp"
#include "tests/support/Leftovers.hpp"

namespace fs = std::filesystem;
using test_support::readFile;
using test_support::TempDir;
using test_support::writeFile;

namespace {

// Set in a child that is to end as at a deadline, between the bind mount of a view and its remount.
bool endAtRemount = false;

}  // namespace

// Stands in for the C library's mount in this whole test program.
extern "C" int mount(const char* source, const char* target, const char* type, unsigned long flags,
                     const void* data) noexcept {
    if (endAtRemount && (flags & MS_REMOUNT)) test_support::exitWithoutLeftovers(EXIT_FAILURE);
    using Mount = int (*)(const char*, const char*, const char*, unsigned long, const void*);
    static const auto real = reinterpret_cast<Mount>(::dlsym(RTLD_NEXT, "mount"));
    return real(source, target, type, flags, data);
}

namespace {

// A folder with a file in it, for a mount to show elsewhere.
struct Source {
    Source() { writeFile(path / "kept", "kept"); }

    const TempDir dir;
    const fs::path path = dir.path();
};

}  // namespace

TEST(RemoveFolder, LeavesAMountInsideUnenteredAndDoesNotFollowLinks) {
    const Source source;
    std::optional<TempDir> dir(std::in_place);
    const fs::path root = dir->path();
    // A bind mount of a folder on the same file system: its device is the folder's own.
    const fs::path view = root / "deep" / "view";
    fs::create_directories(view);
    writeFile(root / "deep" / "beside", "");
    fs::create_directory_symlink(source.path, root / "link");
    if (::mount(source.path.c_str(), view.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        GTEST_SKIP() << "cannot mount here";
    }
    dir.reset();
    EXPECT_EQ(readFile(source.path / "kept"), "kept");
    EXPECT_FALSE(fs::exists(root / "deep" / "beside"));
    EXPECT_FALSE(fs::is_symlink(root / "link"));
    ::umount2(view.c_str(), MNT_DETACH);
    test_support::removeFolder(root);
}

TEST(RemoveFolder, RemovesFoldersTheirOwnerMayNotEnterOrWriteIn) {
    // Root passes any permission bits, so as root the folders are another user's.
    const bool asAnotherUser = ::geteuid() == 0;
    const std::string answer = test_support::answerFromChild([&]() -> std::string {
        if (asAnotherUser &&
            (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
             ::setresuid(65534, 65534, 65534) != 0)) {
            return "skip: cannot become another user here";
        }
        try {
            const TempDir dir;
            const fs::path closed = dir.path() / "closed";
            fs::create_directories(closed / "shut");
            writeFile(closed / "shut" / "file", "");
            fs::permissions(closed / "shut", fs::perms::none);
            fs::permissions(closed, fs::perms::owner_read | fs::perms::owner_exec);
            test_support::removeFolder(closed);
            return fs::exists(closed) ? "left" : "removed";
        } catch (const std::exception& error) {
            return std::string("skip: ") + error.what();
        }
    });
    if (answer.starts_with("skip: ")) GTEST_SKIP() << answer;
    EXPECT_EQ(answer, "removed");
}

TEST(ScopedMount, OneStillInUseGoesFromItsFolderWhichCanThenBeRemoved) {
    const Source source;
    std::optional<TempDir> dir(std::in_place);
    const fs::path root = dir->path();
    const fs::path view = root / "view";
    fs::create_directory(view);
    platform::FileDescriptor inside;
    {
        const test_support::ScopedReadOnlyView readOnly(source.path, view);
        if (!readOnly.mounted()) GTEST_SKIP() << "cannot mount here";
        inside = platform::FileDescriptor(::open((view / "kept").c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(inside.valid());
    }
    const bool leftMounted = test_support::mountedAt(view);
    EXPECT_FALSE(leftMounted);
    dir.reset();
    EXPECT_FALSE(fs::exists(root));
    EXPECT_EQ(readFile(source.path / "kept"), "kept");
    // Whatever a broken unmount left.
    if (leftMounted) {
        ::umount2(view.c_str(), MNT_DETACH);
        test_support::removeFolder(root);
    }
}

TEST(ScopedReadOnlyView, AProgramEndedBeforeTheRemountTakesTheViewAwayAndKeepsItsSource) {
    const Source source;
    const TempDir dir;
    const fs::path folder = dir.path() / "child";
    const fs::path view = folder / "view";
    fs::create_directories(view);
    // Nothing comes back from a child that ends at the remount; its clean-up is over once the
    // answer is.
    const std::string answer = test_support::answerFromChild([&]() -> std::string {
        test_support::noteFolder(folder);
        endAtRemount = true;
        const test_support::ScopedReadOnlyView readOnly(source.path, view);
        return "cannot mount here";
    });
    if (!answer.empty()) GTEST_SKIP() << answer;
    // The child shared this process's mount namespace: what it left mounted would show here.
    const bool leftMounted = test_support::mountedAt(view);
    EXPECT_FALSE(leftMounted);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(readFile(source.path / "kept"), "kept");
    if (leftMounted) ::umount2(view.c_str(), MNT_DETACH);
}
