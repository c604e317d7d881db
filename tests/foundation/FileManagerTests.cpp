/*
 * Exercises the shared file manager against real folders, files and mounts: where the home folder
 * comes from, what counts as existing, and how creating, copying and removing report their
 * outcome. Those operations answer a null error on success, so the tests compare with nullptr and
 * then look at the disk themselves to see what really happened. Tests that write files do so
 * inside a TempDir of their own. Process-wide state such as HOME and the working folder is changed
 * through scoped objects or in a child process, so that it does not carry over into the next test.
 */
#include "platform/foundation/FileManager.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "tests/support/Fixtures.hpp"
#include "tests/support/Mounts.hpp"

namespace fs = std::filesystem;
using platform::FileManager;
using test_support::TempDir;

namespace {
const FileManager& fm() {
    return FileManager::defaultManager();
}

// Makes `folder` the working folder for the scope.
class ScopedWorkingFolder {
public:
    // The initialiser reads the current folder before the body changes it, which gives the
    // destructor the old one to return to.
    explicit ScopedWorkingFolder(const fs::path& folder) : previous_(fs::current_path()) {
        fs::current_path(folder);
    }
    ~ScopedWorkingFolder() { fs::current_path(previous_); }
    ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
    ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

private:
    fs::path previous_;
};

}  // namespace

TEST(FileManager, HomeIsAskedAnewAtEveryCall) {
    {
        test_support::ScopedHome first;
        EXPECT_EQ(fm().homeDirectoryForCurrentUser(), first.path());
    }
    test_support::ScopedHome second("other home");
    EXPECT_EQ(fm().homeDirectoryForCurrentUser(), second.path());
}

// A child started in another folder resolves a path built from the home the same way.
TEST(FileManager, ARelativeHomeIsMadeAbsoluteWhenRead) {
    TempDir dir;
    // Declared after the TempDir and so destroyed before it: the working folder is left while the
    // directory still stands.
    const ScopedWorkingFolder working(dir.path());
    // None of the named folders exist, so "a/.." has to be resolved from the text of the path.
    // Path comparison goes element by element and counts a trailing separator, which is why the
    // row for "." expects `dir.path() / ""` and not `dir.path()`.
    const struct {
        const char* home;
        fs::path expected;
    } rows[] = {
        {"relative/home", dir.path() / "relative/home"},
        {"./a/../home", dir.path() / "home"},
        {".", dir.path() / ""},
    };
    for (const auto& row : rows) {
        const test_support::ScopedEnvironment home{{"HOME", row.home}};
        EXPECT_EQ(fm().homeDirectoryForCurrentUser(), row.expected) << row.home;
    }
}

TEST(FileManager, WithoutHomeThePasswordDatabasesFolderIsTakenAndMadeAbsolute) {
    TempDir dir;
    // The user's entry with a relative folder, seen only in a child with mounts of its own.
    std::ifstream in("/etc/passwd");
    std::ostringstream passwd;
    bool found = false;
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, ':');) fields.push_back(field);
        // The size is tested first, so that indexes 2 (user id) and 5 (home folder) are read only
        // from an entry with all seven fields.
        if (fields.size() == 7 && fields[2] == std::to_string(::getuid())) {
            fields[5] = "relative/home";
            found = true;
        }
        for (size_t i = 0; i < fields.size(); ++i) passwd << (i ? ":" : "") << fields[i];
        passwd << "\n";
    }
    if (!found) GTEST_SKIP() << "the user is not in /etc/passwd";
    test_support::writeFile(dir.path() / "passwd", passwd.str());

    const std::string answer = test_support::answerFromChild([&] {
        // The order matters. The child first gets a mount namespace of its own, then makes every
        // mount private so that the bind over /etc/passwd does not spread back to the parent's
        // namespace. HOME goes last, together with the change of folder against which
        // "relative/home" is resolved. The first step that fails ends the chain and gives "skip".
        if (::unshare(CLONE_NEWNS) == 0 &&
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            ::mount((dir.path() / "passwd").c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) ==
                0 &&
            ::unsetenv("HOME") == 0 && ::chdir(dir.path().c_str()) == 0) {
            return fm().homeDirectoryForCurrentUser().string();
        }
        return std::string("skip");
    });
    if (answer == "skip") GTEST_SKIP() << "cannot mount here";
    EXPECT_EQ(answer, (dir.path() / "relative/home").string());
}

TEST(FileManager, AnyItemCountsAsExisting) {
    TempDir dir;
    fs::create_directory(dir.path() / "folder");
    test_support::writeFile(dir.path() / "file", "x");
    EXPECT_TRUE(fm().fileExists(dir.path() / "folder"));
    EXPECT_TRUE(fm().fileExists(dir.path() / "file"));
    EXPECT_FALSE(fm().fileExists(dir.path() / "missing"));
}

TEST(FileManager, CreateDirectorySucceedsForAFolderAndFailsForAFile) {
    TempDir dir;
    EXPECT_EQ(fm().createDirectory(dir.path() / "a/b/c", true), nullptr);
    // The same call again: with `true`, a folder that is already there is a success.
    EXPECT_EQ(fm().createDirectory(dir.path() / "a/b/c", true), nullptr);
    EXPECT_TRUE(fs::is_directory(dir.path() / "a/b/c"));
    // With `false` the missing parent "x" is not made, so this fails.
    EXPECT_NE(fm().createDirectory(dir.path() / "x/y", false), nullptr);

    test_support::writeFile(dir.path() / "plain", "x");
    const auto error = fm().createDirectory(dir.path() / "plain", true);
    ASSERT_NE(error, nullptr);
    EXPECT_NE(error->localizedDescription().find((dir.path() / "plain").string()),
              std::string::npos);
    EXPECT_EQ(test_support::readFile(dir.path() / "plain"), "x");
}

TEST(FileManager, CopyNeverOverwrites) {
    TempDir dir;
    test_support::writeFile(dir.path() / "source", "new");
    EXPECT_EQ(fm().copyItem(dir.path() / "source", dir.path() / "copy"), nullptr);
    EXPECT_EQ(test_support::readFile(dir.path() / "copy"), "new");

    test_support::writeFile(dir.path() / "taken", "old");
    const auto error = fm().copyItem(dir.path() / "source", dir.path() / "taken");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(test_support::readFile(dir.path() / "taken"), "old");
    EXPECT_NE(fm().copyItem(dir.path() / "missing", dir.path() / "other"), nullptr);

    // Nor through a link, not even one whose target is missing.
    fs::create_symlink(dir.path() / "target", dir.path() / "link");
    // Opening the link for writing would create its missing target, and a check that follows links
    // would take the name for free.
    EXPECT_NE(fm().copyItem(dir.path() / "source", dir.path() / "link"), nullptr);
    EXPECT_FALSE(fs::exists(dir.path() / "target"));
}

TEST(FileManager, ACopyThatFillsTheDiskSaysSoAndLeavesNoPartOfIt) {
    TempDir dir;
    const test_support::ScopedSmallDisk disk(dir.path() / "small");
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small file system here";
    test_support::writeFile(dir.path() / "source", std::string(1 << 20, 'x'));
    const fs::path copy = dir.path() / "small/copy";
    const auto error = fm().copyItem(dir.path() / "source", copy);
    ASSERT_NE(error, nullptr);
    const std::string text = error->localizedDescription();
    EXPECT_TRUE(
        text.ends_with(": " + std::make_error_code(std::errc::no_space_on_device).message()))
        << text;
    // symlink_status looks at the name itself, so even a dangling link left there would count as a
    // remainder.
    EXPECT_FALSE(fs::exists(fs::symlink_status(copy)));
}

TEST(FileManager, RemoveTakesFilesAndFoldersAndFailsOnNothing) {
    TempDir dir;
    fs::create_directories(dir.path() / "tree/sub");
    test_support::writeFile(dir.path() / "tree/sub/f", "x");
    EXPECT_EQ(fm().removeItem(dir.path() / "tree"), nullptr);
    EXPECT_FALSE(fs::exists(dir.path() / "tree"));
    // Unlike std::filesystem::remove_all, which merely counts zero, removing what is not there is
    // an error.
    EXPECT_NE(fm().removeItem(dir.path() / "tree"), nullptr);
}
