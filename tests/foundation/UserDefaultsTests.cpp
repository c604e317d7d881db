#include "platform/foundation/UserDefaults.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/PropertyList.hpp"
#include "tests/foundation/PlistBytes.hpp"
#include "tests/foundation/SmallStack.hpp"
#include "tests/support/Fixtures.hpp"
#include "tests/support/Mounts.hpp"

namespace fs = std::filesystem;
using platform::kPropertyListDepthLimit;
using platform::UserDefaults;
using test_support::binaryPlist;
using test_support::readFile;
using test_support::readLines;
using test_support::ref;
using test_support::repeated;
using test_support::runShell;
using test_support::ScopedEnvironment;
using test_support::ScopedHome;
using test_support::sized;
using test_support::TempDir;
using test_support::text;
using test_support::writeFile;

namespace {

std::string probe(const std::string& arguments) {
    return "'" DEFAULTS_PROBE "' " + arguments;
}

// A start of the probe with these arguments on the standard store in `config`: what it printed,
// and the most memory it held, in KiB.
struct ProbeRun {
    std::vector<std::string> lines;
    long peakKiB = 0;
};
ProbeRun runProbe(const fs::path& config, const std::vector<std::string>& arguments) {
    const ScopedEnvironment environment{{"XDG_CONFIG_HOME", config.string()}};
    const fs::path out = config / "probe.out";
    std::vector<std::string> words = {DEFAULTS_PROBE};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = 0;
    const int spawned =
        posix_spawn(&child, DEFAULTS_PROBE, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return {};
    rusage usage{};
    test_support::withinDeadline([&] {
        int status = 0;
        ::wait4(child, &status, 0, &usage);
    });
    return {readLines(out), usage.ru_maxrss};
}

std::string firstLine(const fs::path& file) {
    const auto lines = readLines(file);
    return lines.empty() ? "" : lines.front();
}

class UserDefaultsTest : public ::testing::Test {
protected:
    TempDir dir;
    const fs::path file = dir.path() / "config" / "org.tolvera.test.plist";
    UserDefaults defaults{file};
};

const char* kPlistHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";

const char* kKeptThenDeep = "<key>kept</key><string>v</string><key>deep</key>";

// An XML store whose "kept" holds "v" and whose "deep" holds arrays in arrays, so that the
// containers nest `depth` deep with the dictionary at the top; cut short before the ends. The
// innermost array holds `bottom`.
std::string nestedXml(std::size_t depth, bool cutShort = false, const std::string& bottom = "") {
    const std::string open =
        std::string(kPlistHead) + kKeptThenDeep + repeated("<array>", depth - 1) + bottom;
    return cutShort ? open : open + repeated("</array>", depth - 1) + "</dict></plist>";
}

// An XML store whose "kept" holds "v" and whose "deep" holds `value`.
std::string xmlStore(const std::string& value) {
    return std::string(kPlistHead) + kKeptThenDeep + value + "</dict></plist>";
}

std::string data(uint32_t size) {
    return sized(0x40, size) + std::string(size, 'd');
}

std::string asciiText(uint32_t length) {
    return sized(0x50, length) + std::string(length, 'k');
}

// UTF-16 text of `units` Cyrillic letters, two bytes each.
std::string utf16Text(uint32_t units) {
    return sized(0x60, units) + repeated("\x04\x30", units);
}

// An array whose first `times` references lead to one object and whose last leads to another.
std::string sharedArray(std::size_t times, std::size_t shared, std::size_t last) {
    return sized(0xa0, static_cast<uint32_t>(times + 1)) + repeated(ref(shared), times) + ref(last);
}

// The top dictionary { "kept": "v", "deep": object 4 } and the objects from 4 on.
std::string binaryStore(std::vector<std::string> deep) {
    std::vector<std::string> objects = {"\xd2" + ref(1) + ref(3) + ref(2) + ref(4), text("kept"),
                                        text("v"), text("deep")};
    objects.insert(objects.end(), deep.begin(), deep.end());
    return binaryPlist(objects);
}

// Arrays in arrays, so that the containers nest `depth` deep with the dictionary at the top; the
// innermost array holds `trues` references to one `true`, then an empty array where asked.
std::string nestedBinary(std::size_t depth, bool emptyArrayAtTheBottom = false,
                         uint32_t trues = 1) {
    std::vector<std::string> arrays;
    for (std::size_t i = 0; i + 2 < depth; ++i) arrays.push_back("\xa1" + ref(5 + i));
    const std::size_t bottom = 4 + arrays.size();
    arrays.push_back(sized(0xa0, trues + (emptyArrayAtTheBottom ? 1 : 0)) +
                     repeated(ref(bottom + 1), trues) +
                     (emptyArrayAtTheBottom ? ref(bottom + 2) : ""));
    arrays.push_back("\x09");
    arrays.push_back("\xa0");
    return binaryStore(arrays);
}

// UTF-16 text of these big-endian units.
std::string utf16(const std::string& units) {
    return sized(0x60, static_cast<uint32_t>(units.size() / 2)) + units;
}

// Keys that libplist's binary writer files in one bucket: djb2 from 5381 plus the kind of a key, 8.
std::vector<std::string> keysOfOneBucket(std::size_t count) {
    std::vector<std::string> keys;
    for (unsigned long candidate = 0; keys.size() < count; ++candidate) {
        const std::string key = "k" + std::to_string(candidate);
        unsigned hash = 5381 + PLIST_KEY;
        for (const char c : key) hash = hash * 33 + static_cast<unsigned>(c);
        if ((hash & 0xFFF) == 0) keys.push_back(key);
    }
    return keys;
}

}  // namespace

TEST(UserDefaultsStandard, IsOneStorePerFileWorkedOutFromTheHomeAndConfigFolderOfTheMoment) {
    ScopedHome home;
    UserDefaults& store = UserDefaults::standard();
    EXPECT_EQ(&UserDefaults::standard(), &store);
    // Where the store lies shows in the file that a write makes. This test program has no bundle
    // identifier, so its own name stands in.
    ASSERT_FALSE(store.setString("home", "1"));
    EXPECT_EQ(UserDefaults(home.path() / ".config" / "foundation_tests.plist").string("home"), "1");
    for (const char* ignored : {"", "relative/config"}) {
        const ScopedEnvironment config{{"XDG_CONFIG_HOME", ignored}};
        EXPECT_EQ(&UserDefaults::standard(), &store) << ignored;
    }
    {
        TempDir xdg;
        const ScopedEnvironment config{{"XDG_CONFIG_HOME", xdg.path().string()}};
        EXPECT_EQ(UserDefaults::standard().string("home"), std::nullopt);
        ASSERT_FALSE(UserDefaults::standard().setString("xdg", "1"));
        EXPECT_EQ(UserDefaults(xdg.path() / "foundation_tests.plist").string("xdg"), "1");
        ASSERT_EQ(runShell(probe("set xdg 2")), 0);
        EXPECT_EQ(UserDefaults(xdg.path() / "org.tolvera.defaults-probe.plist").string("xdg"), "2");
    }
    ScopedHome other;
    EXPECT_EQ(UserDefaults::standard().string("home"), std::nullopt);
    ASSERT_FALSE(UserDefaults::standard().setString("other", "1"));
    EXPECT_EQ(UserDefaults(other.path() / ".config" / "foundation_tests.plist").string("other"),
              "1");
    EXPECT_EQ(store.string("home"), "1");
}

TEST_F(UserDefaultsTest, EachValueKeepsItsKind) {
    const std::string bytes("\0\xff\x01 binary", 10);
    ASSERT_FALSE(defaults.setData("data", bytes));
    ASSERT_FALSE(defaults.setData("empty data", ""));
    ASSERT_FALSE(defaults.setString("text", "10 20 300 200 — окно"));

    const UserDefaults fresh(file);
    EXPECT_EQ(fresh.data("data"), bytes);
    EXPECT_EQ(fresh.data("empty data"), "");
    EXPECT_EQ(fresh.string("text"), "10 20 300 200 — окно");
    for (const char* key : {"data", "missing"}) EXPECT_EQ(fresh.string(key), std::nullopt) << key;
    for (const char* key : {"text", "missing"}) EXPECT_EQ(fresh.data(key), std::nullopt) << key;
}

TEST_F(UserDefaultsTest, TheFirstWriteMakesTheFolderAndTheFile) {
    EXPECT_EQ(defaults.string("a"), std::nullopt);
    ASSERT_FALSE(defaults.setString("a", "1"));
    EXPECT_TRUE(fs::is_regular_file(file));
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

TEST_F(UserDefaultsTest, AFileThatHoldsNoPropertyListCountsAsEmptyAndTheNextWriteReplacesIt) {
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
    fs::create_directories(file.parent_path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(file, c.content);
        // Each case is a fresh start.
        UserDefaults store(file);
        EXPECT_EQ(store.string("a"), std::nullopt);
        ASSERT_FALSE(store.setString("b", "2"));
        EXPECT_EQ(store.string("b"), "2");
        EXPECT_EQ(store.string("a"), std::nullopt);
        EXPECT_EQ(UserDefaults(file).string("b"), "2");
    }
}

TEST_F(UserDefaultsTest, AFileOfAnyDepthReadsInBoundsAndAWriteBesideItWorks) {
    // Each file is under 1 MB. Refused, it reads as empty and the next write may replace it.
    const struct {
        const char* name;
        std::string content;
        bool read;  // its keys are read
    } cases[] = {
        {"XML as deep as the bound", nestedXml(kPropertyListDepthLimit), true},
        // An empty container holds nothing further down, as a string would not.
        {"XML as deep as the bound, with an empty array at the bottom",
         nestedXml(kPropertyListDepthLimit, false, "<array/><dict />"), true},
        {"XML a level deeper", nestedXml(kPropertyListDepthLimit + 1), false},
        {"XML tens of thousands deep", nestedXml(50000), false},
        {"XML tens of thousands deep, cut short", nestedXml(50000, true), false},
        {"binary as deep as the bound", nestedBinary(kPropertyListDepthLimit), true},
        {"binary as deep as the bound, with an empty array at the bottom",
         nestedBinary(kPropertyListDepthLimit, true), true},
        {"binary a level deeper", nestedBinary(kPropertyListDepthLimit + 1), false},
        {"binary tens of thousands deep", nestedBinary(50000), false},
        {"binary that holds itself", binaryStore({"\xa1" + ref(4)}), false},
        // Each array holds the next one twice: 2^40 values once copied out.
        {"binary that refers to one array from many places",
         [] {
             std::vector<std::string> arrays;
             for (std::size_t i = 0; i < 40; ++i) {
                 arrays.push_back("\xa2" + ref(5 + i) + ref(5 + i));
             }
             arrays.push_back("\x09");
             return binaryStore(arrays);
         }(),
         false},
    };
    fs::create_directories(file.parent_path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LT(c.content.size(), 1u << 20);
        writeFile(file, c.content);
        const auto expected = c.read ? std::optional<std::string>("v") : std::nullopt;
        test_support::onSmallStack([&] {
            UserDefaults store(file);
            EXPECT_EQ(store.string("kept"), expected);
            ASSERT_FALSE(store.setString("b", "2"));
            EXPECT_EQ(store.string("b"), "2");
            const UserDefaults next(file);
            EXPECT_EQ(next.string("b"), "2");
            EXPECT_EQ(next.string("kept"), expected);
        });
    }
}

TEST_F(UserDefaultsTest, AFileOfMoreValuesOrBytesThanTheBoundsReadsAsEmptyAndNoSaveWritesOne) {
    using platform::kPropertyListKeyLimit;
    using platform::kPropertyListSizeLimit;
    using platform::kPropertyListValueLimit;
    constexpr uint32_t kPiece = 256 << 10;
    // "kept", "v" and "deep" take 9 bytes.
    constexpr uint32_t kLastPiece = kPropertyListSizeLimit - 9 - 63 * kPiece;
    // The dictionary, "kept", "v", "deep" and the array take 5 values.
    const auto trues = [](std::size_t count) {
        return "<array>" + repeated("<true/>", count) + "</array>";
    };
    // An array of `count` references to one `true`.
    const auto sharedTrues = [](uint32_t count) {
        return std::vector<std::string>{sized(0xa0, count) + repeated(ref(5), count), "\x09"};
    };
    // "kept" and "deep" take 2 keys and 8 bytes of keys.
    const auto keys = [](std::size_t count) {
        std::string dictionary = "<dict>";
        for (std::size_t i = 0; i < count; ++i) {
            dictionary += "<key>" + std::to_string(i) + "</key><true/>";
        }
        return dictionary + "</dict>";
    };
    // A dictionary of 64 keys: 63 times one of 4 KiB, then one of `last` bytes.
    const auto sharedKeys = [](uint32_t last) {
        return std::vector<std::string>{
            sized(0xd0, 64) + repeated(ref(5), 63) + ref(6) + repeated(ref(2), 64), asciiText(4096),
            asciiText(last)};
    };
    const std::string smallest = xmlStore("<true/>");
    const struct {
        const char* name;
        std::string content;
        bool read;   // its keys are read
        bool saved;  // a save beside them writes a file that the next start reads
    } cases[] = {
        {"XML values up to the bound", xmlStore(trues(kPropertyListValueLimit - 5)), true, false},
        {"XML values one past the bound", xmlStore(trues(kPropertyListValueLimit - 4)), false,
         true},
        {"binary values up to the bound", binaryStore(sharedTrues(kPropertyListValueLimit - 5)),
         true, false},
        {"binary values one past the bound", binaryStore(sharedTrues(kPropertyListValueLimit - 4)),
         false, true},
        {"XML keys up to the bound", xmlStore(keys(kPropertyListKeyLimit - 2)), true, false},
        {"XML keys one past the bound", xmlStore(keys(kPropertyListKeyLimit - 1)), false, true},
        {"binary keys shared up to the bound of their bytes", binaryStore(sharedKeys(4088)), true,
         false},
        {"binary keys shared one byte past the bound of their bytes", binaryStore(sharedKeys(4089)),
         false, true},
        // The values of binary file, each counted once for each container above it: 3 at the
        // top, 130 816 for 511 arrays, 512 for each `true` in the innermost array.
        {"binary values deep down within the bound of values times levels",
         nestedBinary(kPropertyListDepthLimit, false, 65000), true, true},
        {"binary values deep down past the bound of values times levels",
         nestedBinary(kPropertyListDepthLimit, false, 65300), false, true},
        // An XML text's entities times its length: 40 000 of them take 200 000 bytes.
        {"XML entities within the bound",
         xmlStore("<string>" + repeated("&amp;", 40000) + "</string>"), true, true},
        {"XML entities past the bound",
         xmlStore("<string>" + repeated("&amp;", 42000) + "</string>"), false, true},
        {"a file of the largest size",
         xmlStore("<true/>" + std::string(kPropertyListSizeLimit - smallest.size(), ' ')), true,
         true},
        // Each place that refers to a shared object holds a copy of it once read.
        {"binary data shared up to the bound",
         binaryStore({sharedArray(63, 5, 6), data(kPiece), data(kLastPiece)}), true, false},
        {"binary data shared one byte past the bound",
         binaryStore({sharedArray(63, 5, 6), data(kPiece), data(kLastPiece + 1)}), false, true},
        {"binary UTF-16 text shared past the bound, by its bytes",
         binaryStore({sharedArray(63, 5, 5), utf16Text(kPiece / 2)}), false, true},
        // UTF-16 text is counted as the UTF-8 that the tree holds: two bytes a Cyrillic letter,
        // three a CJK character.
        {"binary UTF-16 text shared up to the bound, as UTF-8",
         binaryStore({sharedArray(63, 5, 5), utf16Text((kPropertyListSizeLimit - 9) / 128)}), true,
         true},
        {"binary UTF-16 text of three-byte characters shared past the bound, as UTF-8",
         binaryStore(
             {sharedArray(63, 5, 5), sized(0x60, 100000) + repeated({"\x4e\x00", 2}, 100000)}),
         false, true},
        {"binary keys shared past the bound",
         binaryStore(
             {sized(0xd0, 64) + repeated(ref(5), 64) + repeated(ref(2), 64), asciiText(kPiece)}),
         false, true},
        // The binary form would store this text as UTF-16, in twice the room: XML stands in.
        {"XML text that only XML holds within the bound",
         xmlStore("<string>\xd0\xb9" + std::string(9 << 20, 'a') + "</string>"), true, true},
        // An empty container is no level in either form, so the binary form of this holds it;
        // XML would give each value a line of 512 tabs, 30 MB.
        {"XML as deep as the bound beside many values, with an empty array at the bottom",
         nestedXml(platform::kPropertyListDepthLimit, false,
                   repeated("<true/>", 60000) + "<array/>"),
         true, true},
        // The same text 500 levels down beside 20 000 values: XML gives each a line of a tab a
        // level, 19 MB.
        {"XML text that neither form holds within the bound",
         nestedXml(500, false,
                   "<string>\xd0\xb9" + std::string(9 << 20, 'a') + "</string>" +
                       repeated("<true/>", 20000)),
         true, false},
    };
    fs::create_directories(file.parent_path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LE(c.content.size(), kPropertyListSizeLimit);
        writeFile(file, c.content);
        const auto expected = c.read ? std::optional<std::string>("v") : std::nullopt;
        UserDefaults store(file);
        EXPECT_EQ(store.string("kept"), expected);
        const platform::ErrorPtr error = store.setString("b", "2");
        EXPECT_EQ(store.string("b"), "2");
        const UserDefaults next(file);
        if (c.saved) {
            EXPECT_EQ(error, nullptr) << error->localizedDescription();
            EXPECT_EQ(next.string("b"), "2");
            EXPECT_EQ(next.string("kept"), expected);
        } else {
            ASSERT_NE(error, nullptr);
            EXPECT_NE(error->localizedDescription().find("File too large"), std::string::npos)
                << error->localizedDescription();
            EXPECT_TRUE(readFile(file) == c.content);
        }
    }
}

TEST_F(UserDefaultsTest, ASaveKeepsADeepValueAndEveryKeyWithinTheBounds) {
    // 500 levels down, 60 000 values: one tab a level on each line would make it 30 MB.
    constexpr std::size_t kDepth = 500, kItems = 60000;
    fs::create_directories(file.parent_path());
    writeFile(file, nestedXml(kDepth, false, repeated("<true/>", kItems)));
    ASSERT_EQ(defaults.string("kept"), "v");
    ASSERT_EQ(defaults.setString("b", "2"), nullptr);
    EXPECT_LE(fs::file_size(file), platform::kPropertyListSizeLimit);
    const UserDefaults next(file);
    EXPECT_EQ(next.string("kept"), "v");
    EXPECT_EQ(next.string("b"), "2");
    const platform::PropertyListFile saved = platform::readPropertyListFile(file);
    plist_t value = plist_dict_get_item(saved.root.get(), "deep");
    for (std::size_t level = 2; level < kDepth && value != nullptr; ++level) {
        value = plist_array_get_item(value, 0);
    }
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(plist_array_get_size(value), kItems);
}

TEST_F(UserDefaultsTest, ASaveWritesTheBinaryFormAndXmlWhereBinaryWouldChangeAValueOrTakeLong) {
    // Keys enough that binary's writer would go through the bucket they share 1500 times.
    const std::vector<std::string> oneBucket = keysOfOneBucket(1500);
    std::string crowded = kPlistHead;
    for (const std::string& key : oneBucket) crowded += "<key>" + key + "</key><string>x</string>";
    crowded += "<key>deep</key><string>w</string></dict></plist>";
    const struct {
        const char* name;
        std::string content;
        std::string deep;  // what "deep" reads as, before the save and after it
        const char* form;  // how the saved file begins
    } cases[] = {
        {"ordinary values", xmlStore("<string>w</string>"), "w", "bplist00"},
        {"XML after a byte-order mark", "\xEF\xBB\xBF" + xmlStore("<string>w</string>"), "w",
         "bplist00"},
        {"UTF-16 text with a NUL, as Python writes it",
         binaryStore({utf16({"\0\xe9\0\0", 4})}),
         {"\xc3\xa9\0", 3},
         "bplist00"},
        // Binary would end the text at its first byte that is no UTF-8, or read that byte as
        // another character.
        {"Latin-1 text", xmlStore("<string>\xe9ric</string>"), "\xe9ric", "<?xml"},
        {"bytes that are no UTF-8", xmlStore("<string>\xe9\xe9</string>"), "\xe9\xe9", "<?xml"},
        // libplist reads NULs after the first NUL of an XML text; binary would end it at the first.
        {"text with a NUL, as XML reads it", xmlStore({"<string>10 10\0 400 300</string>", 31}),
         std::string("10 10") + std::string(9, '\0'), "<?xml"},
        {"keys that share a bucket of the binary writer", crowded, "w", "<?xml"},
    };
    fs::create_directories(file.parent_path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(file, c.content);
        UserDefaults store(file);
        EXPECT_EQ(store.string("deep"), c.deep);
        ASSERT_EQ(store.setString("b", "2"), nullptr);
        EXPECT_TRUE(readFile(file).starts_with(c.form)) << readFile(file).substr(0, 8);
        const UserDefaults next(file);
        EXPECT_EQ(next.string("deep"), c.deep);
        EXPECT_EQ(next.string("b"), "2");
    }
    const UserDefaults crowdedNext(file);
    for (const std::string& key : oneBucket) EXPECT_EQ(crowdedNext.string(key), "x") << key;
}

TEST_F(UserDefaultsTest, ASaveThatNeitherFormWouldReadBackTheSameFailsAndLeavesTheFile) {
    // ASCII but for a NUL, as UTF-16: binary would write it as ASCII text, which libplist reads up
    // to the NUL, and XML reads nothing but NULs after it; neither keeps a NUL in a key.
    const std::string nulInside = utf16({"\0a\0\0\0b", 6});
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"a text with a NUL inside", binaryStore({nulInside})},
        {"a key with a NUL inside",
         binaryPlist({"\xd3" + ref(1) + ref(3) + ref(4) + ref(2) + ref(5) + ref(2), text("kept"),
                      text("v"), text("deep"), nulInside, "\x09"})},
    };
    fs::create_directories(file.parent_path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(file, c.content);
        UserDefaults store(file);
        ASSERT_EQ(store.string("kept"), "v");
        const platform::ErrorPtr error = store.setString("b", "2");
        ASSERT_NE(error, nullptr);
        EXPECT_NE(error->localizedDescription().find("would not read back"), std::string::npos)
            << error->localizedDescription();
        EXPECT_TRUE(readFile(file) == c.content);
        EXPECT_EQ(store.string("b"), "2");
    }
}

TEST_F(UserDefaultsTest, AFileThatCannotBeReadIsNeverReplacedAndTheRunKeepsWhatItSets) {
    // Root reads through any permission bits, so the faults are made by what stands at the path.
    const fs::path large = dir.path() / "large.plist";
    writeFile(large, std::string(platform::kPropertyListSizeLimit + 1, 'x'));
    fs::create_directories(file);
    const struct {
        const char* name;
        fs::path path;
    } cases[] = {
        {"a folder", file},
        {"larger than a property list of ours", large},
#if defined(__linux__)
        // Reading this process's memory from address 0 fails with EIO.
        {"an I/O error", "/proc/self/mem"},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool regular = c.path == large;
        const std::string before = regular ? readFile(c.path) : "";
        UserDefaults store(c.path);
        EXPECT_EQ(store.string("a"), std::nullopt);
        EXPECT_EQ(store.data("a"), std::nullopt);
        EXPECT_NE(store.setString("a", "1"), nullptr);
        EXPECT_EQ(store.string("a"), "1");
        if (regular) {
            EXPECT_TRUE(readFile(c.path) == before);
        }
    }
    EXPECT_TRUE(fs::is_directory(file));
}

TEST_F(UserDefaultsTest, AStoreOnAReadOnlyFolderKeepsTheRunsValues) {
    const fs::path folder = file.parent_path();
    const fs::path source = dir.path() / "source";
    fs::create_directories(folder);
    ASSERT_FALSE(UserDefaults(source / file.filename()).setString("old", "kept"));
    const test_support::ScopedReadOnlyView readOnly(source, folder);
    if (!readOnly.mounted()) GTEST_SKIP() << "cannot mount here";
    EXPECT_EQ(defaults.string("old"), "kept");
    const platform::ErrorPtr error = defaults.setString("a", "1");
    ASSERT_NE(error, nullptr);
    EXPECT_NE(error->localizedDescription().find("Read-only file system"), std::string::npos)
        << error->localizedDescription();
    EXPECT_EQ(defaults.string("a"), "1");
    EXPECT_EQ(defaults.string("old"), "kept");
    EXPECT_EQ(UserDefaults(file).string("a"), std::nullopt);
}

TEST_F(UserDefaultsTest, TheFileIsReadOnceAndAWriteKeepsWhatOthersWroteMeanwhile) {
    ASSERT_FALSE(UserDefaults(file).setString("a", "1"));
    EXPECT_EQ(defaults.string("a"), "1");
    // Another process changes the file behind this store's back.
    ASSERT_FALSE(UserDefaults(file).setString("a", "2"));
    ASSERT_FALSE(UserDefaults(file).setString("b", "3"));
    EXPECT_EQ(defaults.string("a"), "1");
    EXPECT_EQ(defaults.string("b"), std::nullopt);
    // A write re-reads the file under the lock and sets its own key only.
    ASSERT_FALSE(defaults.setString("c", "4"));
    const UserDefaults next(file);
    EXPECT_EQ(next.string("a"), "2");
    EXPECT_EQ(next.string("b"), "3");
    EXPECT_EQ(next.string("c"), "4");
}

TEST_F(UserDefaultsTest, SynchronizeTakesInANewFileAndKeepsTheRunsOwnValues) {
    EXPECT_EQ(defaults.string("a"), std::nullopt);
    ASSERT_FALSE(defaults.setString("own", "1"));
    ASSERT_FALSE(UserDefaults(file).setString("a", "2"));
    ASSERT_FALSE(UserDefaults(file).setString("own", "other"));
    defaults.synchronize();
    EXPECT_EQ(defaults.string("a"), "2");
    EXPECT_EQ(defaults.string("own"), "1");
    // A file that cannot be read leaves the values as they were.
    fs::remove(file);
    fs::create_directories(file);
    defaults.synchronize();
    EXPECT_EQ(defaults.string("a"), "2");
    EXPECT_EQ(defaults.string("own"), "1");
}

TEST_F(UserDefaultsTest, WritersOnManyThreadsKeepEachOthersKeys) {
    constexpr int kThreads = 8, kWrites = 25;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        // Half of them share one store, the others each have a store of their own on the file.
        writers.emplace_back([this, t] {
            UserDefaults own(file);
            UserDefaults& store = t % 2 == 0 ? defaults : own;
            for (int i = 0; i < kWrites; ++i) {
                const std::string key = "t" + std::to_string(t) + "-" + std::to_string(i);
                EXPECT_FALSE(store.setString(key, "v"));
                EXPECT_EQ(store.string(key), "v") << key;
            }
        });
    }
    test_support::withinDeadline([&] {
        for (auto& writer : writers) writer.join();
    });
    const UserDefaults next(file);
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kWrites; ++i) {
            const std::string key = "t" + std::to_string(t) + "-" + std::to_string(i);
            EXPECT_EQ(next.string(key), "v") << key;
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

TEST(UserDefaultsStandard, ASaveRefusesXmlThatWouldComeOutFarTooLargeBeforeWritingIt) {
    // 261 000 values 511 levels down: too deep down for binary, and in XML each would take a line
    // of 511 tabs, 133 MB. Beside it the same values at the top, which binary holds.
    const auto store = [](std::size_t depth) {
        return std::string(kPlistHead) + "<key>deep</key>" + repeated("<array>", depth) +
               repeated("<true/>", 261000) + repeated("</array>", depth) + "</dict></plist>";
    };
    TempDir flat, deep;
    writeFile(flat.path() / "org.tolvera.defaults-probe.plist", store(1));
    writeFile(deep.path() / "org.tolvera.defaults-probe.plist", store(511));
    const ProbeRun flatRun = runProbe(flat.path(), {"set", "b", "2"});
    const ProbeRun deepRun = runProbe(deep.path(), {"set", "b", "2"});
    EXPECT_TRUE(flatRun.lines.empty());
    ASSERT_EQ(deepRun.lines.size(), 1u);
    EXPECT_NE(deepRun.lines[0].find("File too large"), std::string::npos) << deepRun.lines[0];
    // The deep store's save parses one tree fewer than the flat one's and writes no XML.
    EXPECT_LT(deepRun.peakKiB, flatRun.peakKiB + (64 << 10))
        << deepRun.peakKiB << " KiB against " << flatRun.peakKiB << " KiB";
}

TEST(UserDefaultsStandard, AWriteCutShortLeavesTheEarlierFileWhole) {
    ScopedHome home;
    TempDir xdg;
    const ScopedEnvironment config{{"XDG_CONFIG_HOME", xdg.path().string()}};
    const fs::path file = xdg.path() / "org.tolvera.defaults-probe.plist";
    // What the next start reads.
    const auto stored = [&](const std::string& key) { return UserDefaults(file).string(key); };
    ASSERT_FALSE(UserDefaults(file).setString("old", "kept"));
    const std::string before = readFile(file);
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
        EXPECT_EQ(readFile(file), before);
        EXPECT_EQ(stored("old"), "kept");
        EXPECT_EQ(stored("big"), std::nullopt);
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
    EXPECT_EQ(stored("old"), "kept");
    EXPECT_EQ(stored("next"), "1");
}

TEST(UserDefaultsStandard, AnotherUsersFileIsLeftAsItIsAndTheRunKeepsWhatItSets) {
    // Root reads and writes through any permission bits, so as root the probe runs as another user.
    const std::string asAnotherUser =
        ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    // A checkout in a folder closed to others (root's home, say) keeps the probe from that user.
    if (!asAnotherUser.empty() && runShell(asAnotherUser + "test -x '" DEFAULTS_PROBE "'") != 0) {
        GTEST_SKIP() << "another user cannot run the probe here";
    }
    const struct {
        const char* name;
        fs::perms file;
        fs::perms folder;
        const char* old;  // what the run reads of the file's own key
    } cases[] = {
        {"readable, in a folder of the owner's",
         fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
         fs::perms::all & ~fs::perms::owner_write & ~fs::perms::group_write &
             ~fs::perms::others_write,
         "kept"},
        {"unreadable, in a folder open to all", fs::perms::none, fs::perms::all, "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir xdg, out;
        const fs::path file = xdg.path() / "org.tolvera.defaults-probe.plist";
        ASSERT_FALSE(UserDefaults(file).setString("old", "kept"));
        const std::string before = readFile(file);
        fs::permissions(file, c.file);
        fs::permissions(xdg.path(), c.folder);
        const fs::path listing = out.path() / "probe.out";
        EXPECT_EQ(runShell("XDG_CONFIG_HOME='" + xdg.path().string() + "' " + asAnotherUser +
                           probe("get old set a 1 get a") + " > '" + listing.string() + "'"),
                  1);
        const std::vector<std::string> lines = readLines(listing);
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], c.old);
        EXPECT_NE(lines[1].find("Permission denied"), std::string::npos) << lines[1];
        EXPECT_EQ(lines[2], "1");
        fs::permissions(xdg.path(), fs::perms::owner_all, fs::perm_options::add);
        fs::permissions(file, fs::perms::owner_read, fs::perm_options::add);
        EXPECT_EQ(readFile(file), before);
    }
}
