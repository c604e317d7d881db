/*
 * Checks how the manifest entry of the installed launcher is kept in the user defaults. setCodable
 * writes a FileModel as JSON data under a key, and codable reads it back or gives none when the
 * stored value is no entry. Many tests read through a second store on the same file, which shows
 * what reached the disk and not just what the first store remembers. The last test joins this to
 * the installer and a local server, and follows an entry from the update check to the download
 * when the preferences cannot be written.
 */
#include "installer/SavedEntry.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "installer/InstallerService.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "tests/support/Fixtures.hpp"
#include "tests/support/Mounts.hpp"
#include "tests/support/TestServer.hpp"
#include "tests/support/VirtualScheduler.hpp"

using installer::codable;
using installer::kLoaderModelKey;
using installer::setCodable;
using update_client::FileModel;

namespace {

// Each test has its own preferences file. The order dir, file, defaults must stay, since each is
// built from the one before.
class SavedEntryTest : public ::testing::Test {
protected:
    test_support::TempDir dir;
    const std::filesystem::path file = dir.path() / "prefs" / "org.tolvera.test.plist";
    platform::UserDefaults defaults{file};

    // A fresh store on the same file, as on the next start of the application.
    platform::UserDefaults reopened() const { return platform::UserDefaults(file); }
};

void expectSameFields(const std::optional<FileModel>& read, const FileModel& expected) {
    // ASSERT leaves this function when there is no value, so the lines below do not read an empty
    // optional. It does not end the calling test.
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->path(), expected.path());
    EXPECT_EQ(read->hash(), expected.hash());
    EXPECT_EQ(read->size(), expected.size());
}

}  // namespace

TEST_F(SavedEntryTest, NothingStoredReadsAsNone) {
    EXPECT_EQ(codable(defaults, kLoaderModelKey), std::nullopt);
}

TEST_F(SavedEntryTest, AnEntryWrittenIsReadBackInAllThreeFields) {
    // The values lie at the edges: empty texts, letters outside ASCII with quotes to escape, a
    // negative size, and 2^63 - 1, which would come back changed if it passed through a double.
    const FileModel entries[] = {
        {"v3/Tolvera.jar", "9f86d081884c7d659a2feaa0c55ad015", 1024},
        {"", "", 0},
        {"версия/é \"q\"", "any text", -1},
        {"p", "h", std::numeric_limits<std::int64_t>::max()},
    };
    for (const FileModel& entry : entries) {
        SCOPED_TRACE(entry.path());
        setCodable(defaults, entry, kLoaderModelKey);
        expectSameFields(codable(reopened(), kLoaderModelKey), entry);
        // Kept as data, not as text.
        EXPECT_TRUE(reopened().data(kLoaderModelKey).has_value());
        // The string reader must not convert the data, so an entry is visible through data()
        // alone.
        EXPECT_EQ(reopened().string(kLoaderModelKey), std::nullopt);
    }
}

TEST_F(SavedEntryTest, StoredValuesThatAreNoEntryReadAsNoneAndStayStored) {
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"not JSON", "not json"},
        {"empty data", ""},
        {"no size", R"({"path":"p","hash":"h"})"},
        {"size as text", R"({"path":"p","hash":"h","size":"12"})"},
        {"a manifest, not an entry", R"({"files":[{"path":"p","hash":"h","size":1}]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The setters return something that tests false on success, so this makes sure that the
        // bad bytes really were stored.
        ASSERT_FALSE(defaults.setData(kLoaderModelKey, c.bytes));
        EXPECT_EQ(codable(defaults, kLoaderModelKey), std::nullopt);
        // Reading must not erase or repair a value it cannot understand.
        EXPECT_EQ(defaults.data(kLoaderModelKey), c.bytes);
    }
    // A bad value left under the key does not stand in the way of the next write.
    const FileModel entry("v3/Tolvera.jar", "ab12", 7);
    setCodable(defaults, entry, kLoaderModelKey);
    expectSameFields(codable(defaults, kLoaderModelKey), entry);
}

TEST_F(SavedEntryTest, AJsonTextUnderTheKeyIsNoEntry) {
    // The text is a complete entry, but it is stored as a string. The kind of the stored value
    // decides, not its content.
    ASSERT_FALSE(defaults.setString(kLoaderModelKey, R"({"path":"p","hash":"h","size":1})"));
    EXPECT_EQ(codable(defaults, kLoaderModelKey), std::nullopt);
}

TEST_F(SavedEntryTest, ReadsJsonOfOtherWritersWithAnyOrderEscapesAndExtraMembers) {
    // The escapes decode to "h" and a tab in the hash, and to "/", "é" and quotes in the path. The
    // member "os" is ignored, and size may come first.
    ASSERT_FALSE(
        defaults.setData(kLoaderModelKey,
                         "{\n  \"size\" : 5,\n  \"os\" : \"macos\",\n  \"hash\" : \"\\u0068\\t\",\n"
                         "  \"path\" : \"v3\\/caf\\u00e9 \\\"x\\\".jar\"\n}"));
    expectSameFields(codable(defaults, kLoaderModelKey), FileModel("v3/café \"x\".jar", "h\t", 5));
}

TEST_F(SavedEntryTest, ASecondWriteReplacesTheFirstAndKeepsOtherKeys) {
    ASSERT_FALSE(defaults.setString("MainWindow", "10 20 300 200"));
    setCodable(defaults, FileModel("old/Tolvera.jar", "old", 1), kLoaderModelKey);
    const FileModel second("new/Tolvera.jar", "new", 2);
    setCodable(defaults, second, kLoaderModelKey);
    expectSameFields(codable(reopened(), kLoaderModelKey), second);
    EXPECT_EQ(reopened().string("MainWindow"), "10 20 300 200");
}

TEST_F(SavedEntryTest, AnEntryThatCannotBeEncodedStoresNothing) {
    // The byte 0xff occurs nowhere in valid UTF-8, so the hash cannot be written as JSON text. The
    // call neither throws nor stores a part of the entry.
    setCodable(defaults, FileModel("p", "\xff", 1), kLoaderModelKey);
    EXPECT_FALSE(reopened().data(kLoaderModelKey).has_value());

    const FileModel earlier("v3/Tolvera.jar", "ab12", 7);
    setCodable(defaults, earlier, kLoaderModelKey);
    // A failed encoding must leave the earlier entry whole, so the new one has to be encoded
    // before the old is replaced.
    setCodable(defaults, FileModel("\xfe", "h", 2), kLoaderModelKey);
    expectSameFields(codable(reopened(), kLoaderModelKey), earlier);
}

TEST(SavedEntryOfTheRun, AStoreThatCannotBeWrittenHandsTheDecisionsEntryToTheDownload) {
    const std::string archive = "abc";
    // The hash is the SHA-256 digest of "abc" and the size is 3, so the archive the server sends
    // passes the check after the download.
    const FileModel entry("files/new.jar",
                          "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", 3);
    const struct {
        const char* name;
        std::optional<FileModel> earlier;  // on disk before the run
    } cases[] = {
        {"a first install", std::nullopt},
        {"an installed copy", FileModel("files/old.jar", "00", 2)},
    };
    test_support::ScopedTasks tasks;
    test_support::TestServer server([&](const httplib::Request& request,
                                        httplib::Response& response) {
        // The server answers the manifest request with this one entry and the entry's path with
        // the archive. Other requests get 404.
        if (request.path == "/loaderv3.php") {
            response.set_content("{\"files\":[" + entry.toJSON().dump() + "]}", "application/json");
        } else if (request.path == "/" + entry.path()) {
            response.set_content(archive, "application/octet-stream");
        } else {
            response.status = 404;
        }
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::ScopedHome home;
        const std::filesystem::path config = home.path() / ".config";
        std::filesystem::create_directories(config);
        std::filesystem::create_directories(home.dataFolder());
        if (c.earlier) {
            // Has to happen before the folder becomes read-only below, or the earlier entry would
            // not reach the disk.
            setCodable(platform::UserDefaults::standard(), *c.earlier, kLoaderModelKey);
            test_support::writeFile(home.dataFolder() / "Tolvera.jar", "old");
        }
        // From here on the preferences cannot be saved. It is declared after home, so it ends
        // first, before the temporary home goes away.
        const test_support::ScopedReadOnlyView readOnly(config, config);
        if (!readOnly.mounted()) GTEST_SKIP() << "cannot mount here";

        installer::InstallerService installer{
            std::make_shared<update_client::NetworkService>(server.baseURL()),
            std::make_shared<update_client::FileDownloadService>(server.baseURL()),
            platform::Bundle(home.path())};
        ASSERT_TRUE(installer.checkForUpdate());
        // Takes no argument, so it depends on the entry that checkForUpdate found just before; the
        // two calls must come in this order.
        installer.downloadLauncher();
        EXPECT_EQ(test_support::readFile(home.dataFolder() / "Tolvera.jar"), archive);
        // The disk still holds the earlier entry or none, so the new one can come only from what
        // this process keeps in memory.
        EXPECT_EQ(codable(platform::UserDefaults::standard(), kLoaderModelKey), entry);
    }
}
