#include "installer/SavedEntry.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "platform/foundation/UserDefaults.hpp"
#include "tests/support/Fixtures.hpp"

using installer::codable;
using installer::kLoaderModelKey;
using installer::setCodable;
using update_client::FileModel;

namespace {

class SavedEntryTest : public ::testing::Test {
protected:
    test_support::TempDir dir;
    platform::UserDefaults defaults{dir.path() / "prefs" / "org.tolvera.test.plist"};

    // A fresh store object on the same file, as on the next start of the application.
    platform::UserDefaults reopened() const { return platform::UserDefaults(defaults.file()); }
};

void expectSameFields(const std::optional<FileModel>& read, const FileModel& expected) {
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
        ASSERT_FALSE(defaults.setData(kLoaderModelKey, c.bytes));
        EXPECT_EQ(codable(defaults, kLoaderModelKey), std::nullopt);
        EXPECT_EQ(defaults.data(kLoaderModelKey), c.bytes);
    }
    const FileModel entry("v3/Tolvera.jar", "ab12", 7);
    setCodable(defaults, entry, kLoaderModelKey);
    expectSameFields(codable(defaults, kLoaderModelKey), entry);
}

TEST_F(SavedEntryTest, AJsonTextUnderTheKeyIsNoEntry) {
    ASSERT_FALSE(defaults.setString(kLoaderModelKey, R"({"path":"p","hash":"h","size":1})"));
    EXPECT_EQ(codable(defaults, kLoaderModelKey), std::nullopt);
}

TEST_F(SavedEntryTest, ReadsJsonOfOtherWritersWithAnyOrderEscapesAndExtraMembers) {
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
    setCodable(defaults, FileModel("p", "\xff", 1), kLoaderModelKey);
    EXPECT_FALSE(reopened().data(kLoaderModelKey).has_value());

    const FileModel earlier("v3/Tolvera.jar", "ab12", 7);
    setCodable(defaults, earlier, kLoaderModelKey);
    setCodable(defaults, FileModel("\xfe", "h", 2), kLoaderModelKey);
    expectSameFields(codable(reopened(), kLoaderModelKey), earlier);
}
