#include "installer/InstallerService.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "tests/support/Fixtures.hpp"
#include "tests/support/ThrownResourceError.hpp"
#include "update_client/ResourceError.hpp"

namespace fs = std::filesystem;
using installer::InstallerService;
using test_support::ScopedHome;
using test_support::TempDir;
using update_client::ResourceError;

namespace {

// A bundle whose resources may hold a runtime archive.
struct TestBundle {
    TempDir dir;
    platform::Bundle bundle{dir.path() / "Test.app"};

    TestBundle() { fs::create_directories(bundle.resourcesPath()); }
    fs::path archive() const { return bundle.resourcesPath() / "java.zip"; }
};

class InstallerTest : public ::testing::Test {
protected:
    ScopedHome home{"home with spaces"};
    TestBundle resources;
    // The services are never asked here.
    InstallerService installer{
        std::make_shared<update_client::NetworkService>("http://127.0.0.1:1"),
        std::make_shared<update_client::FileDownloadService>("http://127.0.0.1:1"),
        resources.bundle};

    fs::path data() const { return home.dataFolder(); }
    fs::path java() const { return data() / "java/bin/java"; }
    fs::path jar() const { return data() / "Tolvera.jar"; }
    fs::path zip() const { return data() / "java.zip"; }
    fs::path unpack() const { return data() / ".java-unpack"; }
};

}  // namespace

TEST_F(InstallerTest, PathsAreBuiltFromTheCurrentHome) {
    EXPECT_EQ(installer.javaExecutableURL(), java());
    ScopedHome other;
    EXPECT_EQ(installer.javaExecutableURL(), other.dataFolder() / "java/bin/java");
}

TEST_F(InstallerTest, IsInstalledWantsBothTheRuntimeAndTheLauncher) {
    const struct {
        bool runtime, launcher, launcherIsFolder, expected;
    } rows[] = {
        {false, false, false, false}, {true, false, false, false}, {false, true, false, false},
        {true, true, false, true},    {true, true, true, true},
    };
    for (const auto& row : rows) {
        fs::remove_all(data());
        fs::create_directories(java().parent_path());
        if (row.runtime) test_support::writeFile(java(), "");
        if (row.launcher && row.launcherIsFolder) fs::create_directory(jar());
        if (row.launcher && !row.launcherIsFolder) test_support::writeFile(jar(), "");
        EXPECT_EQ(installer.isInstalled(), row.expected)
            << row.runtime << row.launcher << row.launcherIsFolder;
    }
    fs::remove_all(data());
    EXPECT_FALSE(installer.isInstalled());
}

TEST_F(InstallerTest, CreateFolderMakesTheDataFolderOrKeepsTheOneThere) {
    installer.createFolder();
    ASSERT_TRUE(fs::is_directory(data()));
    test_support::writeFile(data() / "kept", "x");
    installer.createFolder();
    EXPECT_EQ(test_support::readFile(data() / "kept"), "x");
}

TEST_F(InstallerTest, CreateFolderFailsWhenARegularFileStandsInItsPlace) {
    test_support::writeFile(data(), "file");
    const auto error = test_support::thrownResourceError([&] { installer.createFolder(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), ResourceError::Case::createFolder);
    EXPECT_NE(error->message().find(data().string()), std::string::npos);
}

TEST_F(InstallerTest, RunLauncherStartsTheRuntimeWithTheArchiveInTheDataFolder) {
    test_support::makeFakeRuntimeZip(resources.archive());
    installer.createFolder();
    installer.installJavaIfNeeded();
    // The archive is missing: starting it is the runtime's own affair, and the step succeeds.
    installer.runLauncher();
    ASSERT_TRUE(test_support::waitForFile(data() / "launcher-call.txt"));
    const std::vector<std::string> expected = {data().string(), "-jar", jar().string()};
    EXPECT_EQ(test_support::readLines(data() / "launcher-call.txt"), expected);
}

TEST_F(InstallerTest, RunLauncherWithoutARuntimeFails) {
    installer.createFolder();
    const auto error = test_support::thrownResourceError([&] { installer.runLauncher(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), ResourceError::Case::failedToRunLauncher);
    EXPECT_NE(error->message().find(java().string()), std::string::npos);
}

TEST_F(InstallerTest, FirstInstallationCopiesUnpacksAndRemovesTheCopy) {
    test_support::makeFakeRuntimeZip(resources.archive());
    installer.createFolder();
    installer.installJavaIfNeeded();
    EXPECT_TRUE(fs::exists(java()));
    EXPECT_FALSE(fs::exists(zip()));
    EXPECT_TRUE(fs::exists(resources.archive()));
}

TEST_F(InstallerTest, APresentRuntimeIsLeftAloneWhateverLiesBesideIt) {
    fs::create_directories(java().parent_path());
    test_support::writeFile(java(), "runtime");
    test_support::writeFile(zip(), "leftover");
    installer.installJavaIfNeeded();  // the bundle holds no archive: it is not even looked for
    EXPECT_EQ(test_support::readFile(java()), "runtime");
    EXPECT_EQ(test_support::readFile(zip()), "leftover");
}

TEST_F(InstallerTest, NoRuntimeArchiveInTheBundleWritesNothing) {
    installer.createFolder();
    const auto error = test_support::thrownResourceError([&] { installer.installJavaIfNeeded(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), ResourceError::Case::getJavaZipURL);
    EXPECT_TRUE(fs::is_empty(data()));
}

TEST_F(InstallerTest, ACopyIntoAMissingDataFolderFailsWithCopyJava) {
    test_support::makeFakeRuntimeZip(resources.archive());
    const auto error = test_support::thrownResourceError([&] { installer.installJavaIfNeeded(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), ResourceError::Case::copyJava);
}

TEST_F(InstallerTest, AnUnpackThatFailsLeavesNoPartialRuntime) {
    const struct {
        const char* name;
        bool damaged;  // cut short: unzip finds the entries' data but not the central directory
        bool waitFails;
        const char* text;
    } rows[] = {
        {"the tool fails", true, false, "exit status"},
        {"the wait for the tool fails", false, true, "Could not wait for “/usr/bin/unzip”"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(data());
        test_support::makeFakeRuntimeZip(resources.archive());
        if (row.damaged) {
            const std::string whole = test_support::readFile(resources.archive());
            test_support::writeFile(resources.archive(), whole.substr(0, whole.size() - 30));
        }
        installer.createFolder();
        std::optional<ResourceError> error;
        {
            std::optional<test_support::ScopedIgnoredChildSignal> reapedBySystem;
            if (row.waitFails) reapedBySystem.emplace();
            error = test_support::thrownResourceError([&] { installer.installJavaIfNeeded(); });
        }
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), ResourceError::Case::unzipJava);
        EXPECT_NE(error->message().find("/usr/bin/unzip"), std::string::npos);
        EXPECT_NE(error->message().find(row.text), std::string::npos) << error->message();
        EXPECT_FALSE(fs::exists(data() / "java"));
        EXPECT_FALSE(fs::exists(zip()));
        EXPECT_FALSE(fs::exists(unpack()));

        // Once the cause is gone, a retry installs.
        test_support::makeFakeRuntimeZip(resources.archive());
        installer.installJavaIfNeeded();
        EXPECT_TRUE(fs::exists(java()));
    }
}

TEST_F(InstallerTest, AnInstallCutShortAnywhereIsDoneWholeByTheNext) {
    // The states that a run killed at each point leaves in the data folder. None of them holds
    // the runtime executable, so the next run installs again.
    const auto partialTree = [](const fs::path& top) {
        fs::create_directories(top / "bin");
        fs::create_directories(top / "lib");
        test_support::writeFile(top / "bin/java", "");
        test_support::writeFile(top / "lib/half", "");
    };
    const struct {
        const char* name;
        std::function<void()> leave;
    } kills[] = {
        {"before the unpack, during the copy", [&] { test_support::writeFile(zip(), "part of"); }},
        {"during the unpack",
         [&] {
             test_support::writeFile(zip(), "copy");
             partialTree(unpack() / "java");
         }},
        {"after the unpack, before the move", [&] { partialTree(unpack() / "java"); }},
        {"unpacking in place, as an earlier version did",
         [&] {
             partialTree(data() / "java");
             fs::remove(java());
         }},
    };
    test_support::makeFakeRuntimeZip(resources.archive());
    for (const auto& kill : kills) {
        SCOPED_TRACE(kill.name);
        fs::remove_all(data());
        installer.createFolder();
        kill.leave();
        ASSERT_FALSE(fs::exists(java()));
        installer.installJavaIfNeeded();
        EXPECT_TRUE(fs::exists(java()));
        EXPECT_FALSE(fs::exists(data() / "java/lib/half"));
        EXPECT_FALSE(fs::exists(zip()));
        EXPECT_FALSE(fs::exists(unpack()));
    }
}

TEST_F(InstallerTest, AnArchiveWithoutTheTopFolderLeavesTheRuntimeMissing) {
    test_support::makeFakeRuntimeZip(resources.archive(), /*withTopFolder=*/false);
    installer.createFolder();
    installer.installJavaIfNeeded();
    EXPECT_FALSE(fs::exists(java()));
    EXPECT_FALSE(fs::exists(zip()));
    installer.installJavaIfNeeded();  // copied and unpacked again, without complaint
    EXPECT_FALSE(fs::exists(zip()));
    EXPECT_FALSE(fs::exists(unpack()));
}
