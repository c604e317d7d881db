#include "platform/foundation/FileManager.hpp"

#include <gtest/gtest.h>

#include "tests/support/Fixtures.hpp"

namespace fs = std::filesystem;
using platform::FileManager;
using test_support::TempDir;

namespace {
const FileManager& fm() {
    return FileManager::defaultManager();
}
}  // namespace

TEST(FileManager, HomeIsAskedAnewAtEveryCall) {
    {
        test_support::ScopedHome first;
        EXPECT_EQ(fm().homeDirectoryForCurrentUser(), first.path());
    }
    test_support::ScopedHome second("other home");
    EXPECT_EQ(fm().homeDirectoryForCurrentUser(), second.path());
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
    EXPECT_EQ(fm().createDirectory(dir.path() / "a/b/c", true), nullptr);
    EXPECT_TRUE(fs::is_directory(dir.path() / "a/b/c"));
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
}

TEST(FileManager, RemoveTakesFilesAndFoldersAndFailsOnNothing) {
    TempDir dir;
    fs::create_directories(dir.path() / "tree/sub");
    test_support::writeFile(dir.path() / "tree/sub/f", "x");
    EXPECT_EQ(fm().removeItem(dir.path() / "tree"), nullptr);
    EXPECT_FALSE(fs::exists(dir.path() / "tree"));
    EXPECT_NE(fm().removeItem(dir.path() / "tree"), nullptr);
}
