/*
 * Drives InstallerService against a temporary home folder and a temporary application bundle, and
 * looks at what it leaves on disk. An installation goes from java.zip in the bundle to a copy in
 * the data folder, through .java-unpack, to java/bin/java, and the launcher is then started with
 * that executable. Except where a missing or blocked folder is the point, the tests set up the
 * data folder before they install. Failures are caught as ResourceError, and its kind tells which
 * step gave up. Where the tool or the launcher could hang, the call runs under a deadline or in a
 * child process.
 */
#include "installer/InstallerService.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <functional>
#include <optional>

#include "platform/foundation/Posix.hpp"
#include "tests/support/Deadline.hpp"
#include "tests/support/Fixtures.hpp"
#include "tests/support/ThrownResourceError.hpp"
#include "update_client/ResourceError.hpp"

namespace fs = std::filesystem;
using installer::InstallerService;
using test_support::ScopedHome;
using test_support::TempDir;
using test_support::withinDeadline;
using update_client::ResourceError;

namespace {

// A bundle whose resources may hold a runtime archive.
struct TestBundle {
    // Declared before bundle, whose path is taken from it.
    TempDir dir;
    platform::Bundle bundle{dir.path() / "Test.app"};

    // Makes the Resources folder but no java.zip in it. A test that needs the archive puts it
    // there with makeFakeRuntimeZip; without that the bundle has no runtime to offer.
    TestBundle() { fs::create_directories(archive().parent_path()); }
    fs::path archive() const { return dir.path() / "Test.app/Contents/Resources/java.zip"; }
};

// Gives each test a fresh home, bundle and installer. The order of the members matters: installer
// is built from resources.bundle, so resources has to come first. The path helpers ask home for
// the data folder at each call and write nothing.
class InstallerTest : public ::testing::Test {
protected:
    // The spaces make the tests fail if a path is split into several words on its way to the unzip
    // tool or the runtime.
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

    // The step waits for the unzip tool: under the test deadline.
    void install() const {
        withinDeadline([&] { installer.installJavaIfNeeded(); });
    }
};

// Whether anything stands at the path, a link judged by itself.
bool standsThere(const fs::path& path) {
    // symlink_status does not follow a link, so a dangling link counts as present. A plain
    // fs::exists(path) would follow it and answer false, and a link left behind would go
    // unnoticed.
    return fs::exists(fs::symlink_status(path));
}

}  // namespace

TEST_F(InstallerTest, PathsAreBuiltFromTheCurrentHome) {
    EXPECT_EQ(installer.javaExecutableURL(), java());
    // The installer was built under the first home. Its answer must follow the new one, so a path
    // worked out once in the constructor would fail here.
    ScopedHome other;
    EXPECT_EQ(installer.javaExecutableURL(), other.dataFolder() / "java/bin/java");
}

TEST_F(InstallerTest, IsInstalledWantsBothTheRuntimeAndTheLauncher) {
    // The rows fix that presence is enough: the runtime is an empty file, and a folder in the
    // launcher's place counts as a launcher too, as the last row expects true.
    const struct {
        bool runtime, launcher, launcherIsFolder, expected;
    } rows[] = {
        {false, false, false, false}, {true, false, false, false}, {false, true, false, false},
        {true, true, false, true},    {true, true, true, true},
    };
    for (const auto& row : rows) {
        // Clears what the previous row left, since a runtime or launcher from it would change this
        // row's answer.
        fs::remove_all(data());
        fs::create_directories(java().parent_path());
        if (row.runtime) test_support::writeFile(java(), "");
        if (row.launcher && row.launcherIsFolder) fs::create_directory(jar());
        if (row.launcher && !row.launcherIsFolder) test_support::writeFile(jar(), "");
        EXPECT_EQ(installer.isInstalled(), row.expected)
            << row.runtime << row.launcher << row.launcherIsFolder;
    }
    // With the data folder itself gone the answer is a plain false, not an exception.
    fs::remove_all(data());
    EXPECT_FALSE(installer.isInstalled());
}

TEST_F(InstallerTest, CreateFolderMakesTheDataFolderOrKeepsTheOneThere) {
    installer.createFolder();
    ASSERT_TRUE(fs::is_directory(data()));
    // A second createFolder that emptied or remade the folder would lose this file.
    test_support::writeFile(data() / "kept", "x");
    installer.createFolder();
    EXPECT_EQ(test_support::readFile(data() / "kept"), "x");
}

TEST_F(InstallerTest, CreateFolderFailsWhenARegularFileStandsInItsPlace) {
    // The data folder's own path is taken by a file, so no directory can be made there.
    test_support::writeFile(data(), "file");
    const auto error = test_support::thrownResourceError([&] { installer.createFolder(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), ResourceError::Case::createFolder);
    EXPECT_NE(error->message().find(data().string()), std::string::npos);
}

TEST_F(InstallerTest, RunLauncherStartsTheRuntimeWithTheArchiveInTheDataFolder) {
    test_support::makeFakeRuntimeZip(resources.archive());
    installer.createFolder();
    install();
    // The archive is missing: starting it is the runtime's own affair, and the step succeeds.
    installer.runLauncher();
    // runLauncher returns without waiting for the process, so the file may appear some time after
    // the call.
    ASSERT_TRUE(test_support::waitForFile(data() / "launcher-call.txt"));
    // Three lines are expected: the data folder, "-jar" and the launcher's path. The path has
    // spaces and must still arrive in one piece.
    const std::vector<std::string> expected = {data().string(), "-jar", jar().string()};
    EXPECT_EQ(test_support::readLines(data() / "launcher-call.txt"), expected);
}

TEST_F(InstallerTest, RunLauncherWithoutARuntimeFails) {
    installer.createFolder();
    const auto error = test_support::thrownResourceError([&] { installer.runLauncher(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), ResourceError::Case::failedToRunLauncher);
    // The message has to name the executable that could not be started.
    EXPECT_NE(error->message().find(java().string()), std::string::npos);
}

TEST_F(InstallerTest, FirstInstallationCopiesUnpacksAndRemovesTheCopy) {
    test_support::makeFakeRuntimeZip(resources.archive());
    installer.createFolder();
    install();
    EXPECT_TRUE(fs::exists(java()));
    EXPECT_FALSE(fs::exists(zip()));
    // The bundle's archive is the source for any later installation, so the clean-up may remove
    // the copy but not this.
    EXPECT_TRUE(fs::exists(resources.archive()));
}

TEST_F(InstallerTest, APresentRuntimeIsLeftAloneWhateverLiesBesideIt) {
    fs::create_directories(java().parent_path());
    test_support::writeFile(java(), "runtime");
    // An installation would remove a java.zip in the data folder. That this one survives shows
    // that the presence of the runtime is tested before any clean-up.
    test_support::writeFile(zip(), "leftover");
    install();  // the bundle holds no archive: it is not even looked for
    EXPECT_EQ(test_support::readFile(java()), "runtime");
    EXPECT_EQ(test_support::readFile(zip()), "leftover");
}

TEST_F(InstallerTest, NoRuntimeArchiveInTheBundleWritesNothing) {
    installer.createFolder();
    const auto error = test_support::thrownResourceError([&] { install(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), ResourceError::Case::getJavaZipURL);
    // The archive is looked up before anything is written. is_empty would throw if the folder did
    // not exist, hence createFolder above.
    EXPECT_TRUE(fs::is_empty(data()));
}

TEST_F(InstallerTest, ACopyIntoAMissingDataFolderFailsWithCopyJava) {
    // createFolder is left out on purpose: the installation step does not make the data folder
    // itself, and the copy has nowhere to go.
    test_support::makeFakeRuntimeZip(resources.archive());
    const auto error = test_support::thrownResourceError([&] { install(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), ResourceError::Case::copyJava);
}

TEST_F(InstallerTest, AnUnpackThatFailsLeavesNoPartialRuntime) {
    // Both rows must end with the error unzipJava and a clean data folder. They differ in the
    // cause: in the first the tool reports a failure, in the second the archive is good but the
    // tool's result cannot be collected.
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
            // The record that ends a zip archive takes 22 bytes when it carries no comment, so
            // cutting 30 removes it and a little of what precedes it.
            test_support::writeFile(resources.archive(), whole.substr(0, whole.size() - 30));
        }
        installer.createFolder();
        std::optional<ResourceError> error;
        {
            // While the child signal is ignored, the system discards finished children itself, and
            // a wait for one finds nothing to collect. The optional lets one row have the guard
            // and the other not. The inner block ends it before the retry below, which must be
            // able to wait for the tool again.
            std::optional<test_support::ScopedIgnoredChildSignal> reapedBySystem;
            if (row.waitFails) reapedBySystem.emplace();
            error = test_support::thrownResourceError([&] { install(); });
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
        // Works without another createFolder: the failed attempt removed its own files but left
        // the data folder in place.
        install();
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
        // Puts the data folder into the state of one interruption. It runs after createFolder, as
        // it writes into that folder.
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
             // With java/bin/java present the installation would be skipped as already done, so
             // this state has the folder without the executable.
             fs::remove(java());
         }},
    };
    test_support::makeFakeRuntimeZip(resources.archive());
    for (const auto& kill : kills) {
        SCOPED_TRACE(kill.name);
        fs::remove_all(data());
        installer.createFolder();
        kill.leave();
        // Checks the premise of each state; otherwise install() could return at once and the
        // checks below would prove nothing.
        ASSERT_FALSE(fs::exists(java()));
        install();
        EXPECT_TRUE(fs::exists(java()));
        // The old java folder has to be replaced as a whole. Unpacking over it would leave this
        // file.
        EXPECT_FALSE(fs::exists(data() / "java/lib/half"));
        EXPECT_FALSE(fs::exists(zip()));
        EXPECT_FALSE(fs::exists(unpack()));
    }
}

TEST_F(InstallerTest, AnArchiveWithoutTheTopFolderLeavesTheRuntimeMissing) {
    // Without the top folder the archive unpacks without an error, but no java/bin/java results.
    // The step does not report that, so callers learn it from the missing executable.
    test_support::makeFakeRuntimeZip(resources.archive(), /*withTopFolder=*/false);
    installer.createFolder();
    install();
    EXPECT_FALSE(fs::exists(java()));
    EXPECT_FALSE(fs::exists(zip()));
    // The runtime is still missing, so this call does the whole work again and must find nothing
    // of the first in its way.
    install();  // copied and unpacked again, without complaint
    EXPECT_FALSE(fs::exists(zip()));
    EXPECT_FALSE(fs::exists(unpack()));
}

// Tries three places with three kinds of link, nine cases in all. Following a link would be wrong
// in two ways: the installation would write or delete outside the data folder, and the runtime
// would end up somewhere else.
TEST_F(InstallerTest, WhatStandsInTheRuntimesPlacesIsJudgedByItselfAndReplaced) {
    // Links in the data folder; what they point at lies outside it and stays as it is.
    TempDir outside;
    const fs::path folder = outside.path() / "folder";
    const fs::path file = outside.path() / "file";
    const fs::path missing = outside.path() / "missing";
    const struct {
        const char* name;
        fs::path place;
    } places[] = {{"java", data() / "java"}, {".java-unpack", unpack()}, {"java.zip", zip()}};
    const struct {
        const char* name;
        fs::path target;
    } links[] = {{"dangling", missing}, {"to a folder", folder}, {"to a file", file}};
    test_support::makeFakeRuntimeZip(resources.archive());
    for (const auto& place : places) {
        for (const auto& link : links) {
            SCOPED_TRACE(std::string(place.name) + ", a link " + link.name);
            // remove_all deletes a link and not its target, so the targets are reset separately
            // below.
            fs::remove_all(data());
            fs::remove_all(folder);
            fs::create_directory(folder);
            test_support::writeFile(folder / "kept", "kept");
            test_support::writeFile(file, "kept");
            installer.createFolder();
            fs::create_symlink(link.target, place.place);

            EXPECT_NO_THROW(install());
            // symlink_status makes sure that java is now a real folder; is_directory on the path
            // alone would also accept a link to one.
            EXPECT_TRUE(fs::is_directory(fs::symlink_status(data() / "java")));
            EXPECT_TRUE(fs::exists(java()));
            EXPECT_FALSE(standsThere(zip()));
            EXPECT_FALSE(standsThere(unpack()));
            // Just "kept" may be in the folder. A second entry would mean that something was
            // unpacked through the link.
            EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
            EXPECT_EQ(test_support::readFile(folder / "kept"), "kept");
            EXPECT_EQ(test_support::readFile(file), "kept");
            // Writing through the dangling link would have created its target.
            EXPECT_FALSE(standsThere(missing));
        }
    }
}

TEST_F(InstallerTest, TheUnzipToolTakesNoOptionsFromTheEnvironment) {
    // The runtime, and an entry that climbs out of the folder it is unpacked into and out of
    // the data folder: "-:" would let it, "-l" would only list the archive.
    test_support::makeFakeRuntimeZip(resources.archive());
    TempDir staging;
    // From a/b the name ../../escaped leads to the file in staging, so zip finds it and stores it
    // under that climbing name. Unpacked in .java-unpack, the same two steps up lead out of the
    // data folder.
    fs::create_directories(staging.path() / "a/b");
    test_support::writeFile(staging.path() / "escaped", "x");
    ASSERT_EQ(test_support::runShell("cd '" + (staging.path() / "a/b").string() + "' && zip -q '" +
                                     resources.archive().string() + "' ../../escaped"),
              0);
    // Each row sets one of the two variables from which unzip reads default options. If "-:" took
    // effect, the file would appear outside; if "-l" did, nothing would be unpacked and the
    // runtime would be missing.
    const struct {
        std::optional<std::string> unzip, unzipopt;
    } rows[] = {{"-:", std::nullopt}, {std::nullopt, "-l"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.unzip ? "UNZIP" : "UNZIPOPT");
        fs::remove_all(data());
        // A file that escaped in the first row must not be blamed on the second. Removing a
        // missing file is no error.
        fs::remove(home.path() / "escaped");
        installer.createFolder();
        const test_support::ScopedEnvironment environment{{"UNZIP", row.unzip},
                                                          {"UNZIPOPT", row.unzipopt}};
        install();
        EXPECT_TRUE(fs::exists(java()));
        EXPECT_FALSE(standsThere(home.path() / "escaped"));
    }
}

// Started from a shell, the tool could ask for the archive's password on the terminal, and the
// start would wait for an answer for ever.
TEST_F(InstallerTest, AProtectedArchiveIsRefusedAtOnceEvenWithATerminalAtHand) {
    TempDir staging;
    fs::create_directories(staging.path() / "java/bin");
    test_support::writeFile(staging.path() / "java/bin/java", "#!/bin/sh\n");
    ASSERT_EQ(test_support::runShell("cd '" + staging.path().string() + "' && zip -qr -P secret '" +
                                     resources.archive().string() + "' java"),
              0);
    installer.createFolder();

    // O_NOCTTY keeps this terminal from becoming the test process's own, and O_CLOEXEC keeps it
    // out of programs started later.
    const platform::FileDescriptor terminal(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    // The other end cannot be opened until access has been granted and the terminal unlocked, so
    // both calls come before the child opens it.
    if (!terminal.valid() || ::grantpt(terminal.get()) != 0 || ::unlockpt(terminal.get()) != 0) {
        GTEST_SKIP() << "no pseudo-terminal here";
    }
    // ptsname returns a buffer that a later call may overwrite; the string keeps its own copy.
    const std::string device = ::ptsname(terminal.get());
    // A child process is used because the controlling terminal belongs to a session, and changing
    // it here would affect the whole test program.
    const std::string answer = test_support::answerFromChild([&] {
        // As a shell starts it: the terminal is the controlling one and the standard input, and
        // nobody types at it. The test's end hangs it up, which ends whatever waits at it.
        ::close(terminal.get());
        // setsid starts a session without a terminal, and the first one opened after that, without
        // O_NOCTTY, becomes its controlling terminal. Opened before setsid, it would not.
        const int slave = ::setsid() < 0 ? -1 : ::open(device.c_str(), O_RDWR);
        if (slave < 0 || ::dup2(slave, STDIN_FILENO) < 0) return std::string("no terminal");
        try {
            installer.installJavaIfNeeded();
            return std::string("installed");
        } catch (const platform::ErrorException& e) {
            const auto error = std::dynamic_pointer_cast<const ResourceError>(e.error());
            // An exception cannot cross from the child to the test, so the code and the message
            // travel as one text, the code first and a space after it.
            return error ? std::to_string(error->code()) + " " + error->message()
                         : std::string("other");
        }
    });
    // rfind with position 0 tests whether the answer begins with the code. The space belongs to
    // the search text so that a longer number starting with the same digits does not match.
    EXPECT_EQ(
        answer.rfind(std::to_string(static_cast<int>(ResourceError::Case::unzipJava)) + " ", 0), 0u)
        << answer;
    EXPECT_NE(answer.find("/usr/bin/unzip failed with exit status"), std::string::npos) << answer;
    EXPECT_FALSE(fs::exists(java()));
    EXPECT_FALSE(standsThere(zip()));
    EXPECT_FALSE(standsThere(unpack()));
}

TEST_F(InstallerTest, TheLauncherRunsInASessionOfItsOwnAndIsNotWaitedFor) {
    installer.createFolder();
    fs::create_directories(java().parent_path());
    // It notes its process id, then runs until the test opens the gate.
    test_support::writeFile(java(),
                            "#!/bin/sh\n"
                            "echo $$ > pid.tmp && mv pid.tmp pid\n"
                            "while [ ! -e gate ]; do sleep 0.01; done\n"
                            "touch done\n");
    // The script is started as a program, so it needs the permission to execute.
    fs::permissions(java(), fs::perms::owner_all);
    // The script cannot end before the gate exists, and the gate is made further down. If
    // runLauncher waited for it, the deadline would pass.
    withinDeadline([&] { installer.runLauncher(); });
    // The script writes pid.tmp and renames it, so once pid exists it holds the whole number and
    // stoi does not meet an empty file. Finding it here also shows that the data folder is the
    // working directory.
    ASSERT_TRUE(test_support::waitForFile(data() / "pid"));
    const pid_t launcher = std::stoi(test_support::readLines(data() / "pid").at(0));
    // A process whose session id equals its own process id leads that session.
    EXPECT_EQ(::getsid(launcher), launcher);
    EXPECT_NE(::getsid(launcher), ::getsid(0));
    // Lets the loop in the script end. The file "done" then shows that the launcher was still
    // running after runLauncher had returned.
    test_support::writeFile(data() / "gate", "");
    EXPECT_TRUE(test_support::waitForFile(data() / "done"));
}
