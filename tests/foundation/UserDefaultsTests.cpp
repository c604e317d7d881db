#include "platform/foundation/UserDefaults.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Fixtures.hpp"

namespace fs = std::filesystem;
using platform::UserDefaults;
using test_support::readFile;
using test_support::runShell;
using test_support::ScopedEnvironment;
using test_support::ScopedHome;
using test_support::TempDir;
using test_support::writeFile;

namespace {

std::string probe(const std::string& arguments) {
    return "'" DEFAULTS_PROBE "' " + arguments;
}

std::string firstLine(const fs::path& file) {
    const auto lines = test_support::readLines(file);
    return lines.empty() ? "" : lines.front();
}

class UserDefaultsTest : public ::testing::Test {
protected:
    TempDir dir;
    UserDefaults defaults{dir.path() / "config" / "org.tolvera.test.plist"};
};

const char* kPlistHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";

}  // namespace

TEST(UserDefaultsStandard, IsWorkedOutFromTheHomeAndConfigFolderOfTheMoment) {
    ScopedHome home;
    // This test program has no bundle identifier, so its own name stands in.
    EXPECT_EQ(UserDefaults::standard().file(), home.path() / ".config" / "foundation_tests.plist");
    for (const char* ignored : {"", "relative/config"}) {
        const ScopedEnvironment config{{"XDG_CONFIG_HOME", ignored}};
        EXPECT_EQ(UserDefaults::standard().file(),
                  home.path() / ".config" / "foundation_tests.plist")
            << ignored;
    }
    {
        TempDir xdg;
        const ScopedEnvironment config{{"XDG_CONFIG_HOME", xdg.path().string()}};
        EXPECT_EQ(UserDefaults::standard().file(), xdg.path() / "foundation_tests.plist");
        const fs::path listing = xdg.path() / "probe.out";
        ASSERT_EQ(runShell(probe("path > '" + listing.string() + "'")), 0);
        EXPECT_EQ(firstLine(listing), (xdg.path() / "org.tolvera.defaults-probe.plist").string());
    }
    ScopedHome other;
    EXPECT_EQ(UserDefaults::standard().file(), other.path() / ".config" / "foundation_tests.plist");
}

TEST_F(UserDefaultsTest, EachValueKeepsItsKind) {
    const std::string bytes("\0\xff\x01 binary", 10);
    ASSERT_FALSE(defaults.setData("data", bytes));
    ASSERT_FALSE(defaults.setData("empty data", ""));
    ASSERT_FALSE(defaults.setString("text", "10 20 300 200 — окно"));

    const UserDefaults fresh(defaults.file());
    EXPECT_EQ(fresh.data("data"), bytes);
    EXPECT_EQ(fresh.data("empty data"), "");
    EXPECT_EQ(fresh.string("text"), "10 20 300 200 — окно");
    for (const char* key : {"data", "missing"}) EXPECT_EQ(fresh.string(key), std::nullopt) << key;
    for (const char* key : {"text", "missing"}) EXPECT_EQ(fresh.data(key), std::nullopt) << key;
}

TEST_F(UserDefaultsTest, TheFirstWriteMakesTheFolderAndTheFile) {
    EXPECT_EQ(defaults.string("a"), std::nullopt);
    ASSERT_FALSE(defaults.setString("a", "1"));
    EXPECT_TRUE(fs::is_regular_file(defaults.file()));
    EXPECT_EQ(defaults.string("a"), "1");
}

TEST_F(UserDefaultsTest, AWriteReplacesItsOwnKeyWholeAndKeepsTheOthers) {
    ASSERT_FALSE(defaults.setString("MainWindow", "frame"));
    ASSERT_FALSE(defaults.setData("loaderModel", std::string(5000, 'a')));
    ASSERT_FALSE(defaults.setData("loaderModel", "b"));
    EXPECT_EQ(defaults.data("loaderModel"), "b");
    EXPECT_EQ(defaults.string("MainWindow"), "frame");
    // A value of another kind replaces the earlier one too.
    ASSERT_FALSE(defaults.setString("loaderModel", "text"));
    EXPECT_EQ(defaults.data("loaderModel"), std::nullopt);
}

TEST_F(UserDefaultsTest, AnUnreadableFileCountsAsEmptyAndTheNextWriteReplacesIt) {
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"empty file", ""},
        {"not a property list", "{\"a\": 1}"},
        {"cut short", std::string(kPlistHead) + "<key>a</key><string>1</str"},
        {"no dictionary at the top",
         std::string(kPlistHead).replace(std::string(kPlistHead).find("<dict>"), 6, "<array>") +
             "<string>a</string></array></plist>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(defaults.file().parent_path());
        writeFile(defaults.file(), c.content);
        EXPECT_EQ(defaults.string("a"), std::nullopt);
        ASSERT_FALSE(defaults.setString("b", "2"));
        EXPECT_EQ(defaults.string("b"), "2");
        EXPECT_EQ(defaults.string("a"), std::nullopt);
    }
}

TEST_F(UserDefaultsTest, AFileThatCannotBeReadReadsAsEmptyAndAWriteOverItFailsQuietly) {
    // Root reads through any permission bits, so the faults are made by what stands at the path.
    fs::create_directories(defaults.file());
    EXPECT_EQ(defaults.string("a"), std::nullopt);
    EXPECT_EQ(defaults.data("a"), std::nullopt);
    EXPECT_NE(defaults.setString("a", "1"), nullptr);
    EXPECT_TRUE(fs::is_directory(defaults.file()));
#if defined(__linux__)
    // Reading this process's memory from address 0 fails with EIO.
    const UserDefaults failingRead("/proc/self/mem");
    EXPECT_EQ(failingRead.string("a"), std::nullopt);
#endif
}

TEST_F(UserDefaultsTest, WritersOnManyThreadsKeepEachOthersKeys) {
    constexpr int kThreads = 8, kWrites = 25;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([this, t] {
            UserDefaults own(defaults.file());
            for (int i = 0; i < kWrites; ++i) {
                EXPECT_FALSE(own.setString("t" + std::to_string(t) + "-" + std::to_string(i), "v"));
            }
        });
    }
    for (auto& writer : writers) writer.join();
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kWrites; ++i) {
            const std::string key = "t" + std::to_string(t) + "-" + std::to_string(i);
            EXPECT_EQ(defaults.string(key), "v") << key;
        }
    }
}

TEST(UserDefaultsStandard, ApplicationsRunningAtOnceKeepEachOthersKeysForTheNextStart) {
    ScopedHome home;
    ASSERT_EQ(runShell(probe("fill a 25 & ") + probe("fill b 25 & ") + probe("fill c 25 & ") +
                       probe("fill d 25; wait")),
              0);
    ASSERT_EQ(runShell(probe("set MainWindow frame")), 0);

    // Each read below is a fresh start of the program.
    const fs::path out = home.path() / "get.out";
    for (const std::string key : {"a0", "b24", "c12", "d7", "MainWindow"}) {
        ASSERT_EQ(runShell(probe("get " + key + " > '" + out.string() + "'")), 0);
        EXPECT_EQ(firstLine(out), key == "MainWindow" ? "frame" : "v") << key;
    }
    const UserDefaults file(home.path() / ".config" / "org.tolvera.defaults-probe.plist");
    for (const char prefix : {'a', 'b', 'c', 'd'}) {
        for (int i = 0; i < 25; ++i) {
            const std::string key = prefix + std::to_string(i);
            EXPECT_EQ(file.string(key), "v") << key;
        }
    }
}

TEST(UserDefaultsStandard, AWriteCutShortLeavesTheEarlierFileWhole) {
    ScopedHome home;
    TempDir xdg;
    const ScopedEnvironment config{{"XDG_CONFIG_HOME", xdg.path().string()}};
    const UserDefaults file(xdg.path() / "org.tolvera.defaults-probe.plist");
    ASSERT_FALSE(UserDefaults(file).setString("old", "kept"));
    const std::string before = readFile(file.file());
    const std::string big(20000, 'x');
    const fs::path out = home.path() / "set.out";

    // The file-size limit stops the write part-way: by the signal that ends the program, or,
    // with the signal ignored, by a failed write that the program sees.
    const struct {
        const char* name;
        std::string shellPrefix;
        bool seesTheFailure;
    } cases[] = {
        {"refused part-way", "trap '' XFSZ; ulimit -f 8; ", true},
        {"killed part-way", "ulimit -f 8; ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int status =
            runShell("(" + c.shellPrefix + probe("set big " + big) + ") > '" + out.string() + "'");
        EXPECT_NE(status, 0);
        EXPECT_EQ(readFile(file.file()), before);
        EXPECT_EQ(file.string("old"), "kept");
        EXPECT_EQ(file.string("big"), std::nullopt);
        if (c.seesTheFailure) {
            EXPECT_NE(readFile(out).find("File too large"), std::string::npos) << readFile(out);
            // A writer that sees its failure takes its temporary file away.
            std::vector<std::string> names;
            for (const auto& entry : fs::directory_iterator(xdg.path())) {
                names.push_back(entry.path().filename().string());
            }
            std::sort(names.begin(), names.end());
            EXPECT_EQ(names, (std::vector<std::string>{"org.tolvera.defaults-probe.plist",
                                                       "org.tolvera.defaults-probe.plist.lock"}));
        }
    }
    // Whatever a dead writer left beside the store does not disturb the next write.
    ASSERT_EQ(runShell(probe("set next 1")), 0);
    EXPECT_EQ(file.string("old"), "kept");
    EXPECT_EQ(file.string("next"), "1");
}
