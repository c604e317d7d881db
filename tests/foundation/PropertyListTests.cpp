#include "platform/foundation/PropertyList.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/foundation/PropertyListBinaryScan.hpp"
#include "platform/foundation/PropertyListXmlScan.hpp"
#include "tests/foundation/PlistBytes.hpp"
#include "tests/support/Fixtures.hpp"

namespace fs = std::filesystem;
using platform::PlistNode;
using test_support::shown;

namespace {

const std::string kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
const std::string kDictionary = "<dict><key>a</key><string>1</string></dict>";

}  // namespace

TEST(PropertyList, XmlReadsAsLibplistItselfReadsTheSameBytes) {
    const struct {
        const char* name;
        std::string content;
        bool tree;  // libplist reads a tree from it
    } forms[] = {
        // libplist reads up to the end of the top value.
        {"a NUL byte after the end", kHead + kDictionary + "</plist>" + std::string(1, '\0'), true},
        {"a stray < after the end", kHead + kDictionary + "</plist><", true},
        {"a comment left open after the end", kHead + kDictionary + "</plist><!--", true},
        {"a second plist after the end", kHead + kDictionary + "</plist><plist><dict>", true},
        {"deep nesting after the end",
         kHead + kDictionary +
             [] {
                 std::string deep;
                 for (int i = 0; i < 50000; ++i) deep += "<array>";
                 return deep;
             }(),
         true},
        {"no plist element", kDictionary, true},
        {"a top value that is no container, and more after it",
         kHead + "<string>x</string><array><array>", true},
        // An empty top dictionary takes what follows it, even after the plist element.
        {"values after an empty top dictionary",
         kHead + "<dict/></plist><key>b</key><array><string>2</string></array>", true},
        // Double quotes hide markup in tags and declarations; single ones do not.
        {"a > in a quoted attribute", "<plist version=\"1>0\">" + kDictionary + "</plist>", true},
        {"a > in a single-quoted attribute", "<plist version='1>0'>" + kDictionary + "</plist>",
         false},
        {"?> in a quoted pseudo-attribute",
         "<?xml version=\"1.0\" note=\"?>\"?><plist>" + kDictionary + "</plist>", true},
        {"a document type with quoted identifiers",
         "<?xml version=\"1.0\"?><!DOCTYPE plist PUBLIC \"-//x//y>\" \"a.dtd\"><plist>" +
             kDictionary + "</plist>",
         true},
        {"an internal DTD subset",
         "<?xml version=\"1.0\"?><!DOCTYPE plist [ <!ENTITY x \"y\"> ]><plist>" + kDictionary +
             "</plist>",
         true},
        {"comments between values and inside them",
         kHead + "<!-- <dict> --><dict><!-- --><key>a</key><string>1<!-- </string> -->2</string>"
                 "</dict></plist>",
         true},
        {"character data inside a value",
         kHead + "<dict><key>a</key><string><![CDATA[</string><dict>]]></string></dict></plist>",
         true},
        {"character data between values",
         kHead + "<dict><![CDATA[x]]><key>a</key><string>1</string></dict></plist>", false},
        {"empty containers with space before the slash",
         kHead + "<dict><key>a</key><array /><key>b</key><dict\t/></dict></plist>", true},
        {"a key in an array is a string", kHead + "<array><key>a</key></array></plist>", true},
        {"a NUL inside a value",
         kHead + "<dict><key>a</key><string>1" + std::string(1, '\0') + "2</string></dict>", true},
        {"a NUL inside a tag name",
         kHead + "<dict><key>a</key><string" + std::string(1, '\0') + "x>1</string" +
             std::string(1, '\0') + "y></dict>",
         true},
        {"an unknown tag", kHead + "<dict><key>a</key><strings>1</strings></dict>", false},
        {"a value without its key", kHead + "<dict><string>1</string></dict>", false},
        {"a close tag of another container", kHead + "<dict><key>a</key><array></dict>", false},
    };
    test_support::TempDir dir;
    const fs::path file = dir.path() / "forms.plist";
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        test_support::writeFile(file, form.content);
        plist_t direct = nullptr;
        plist_from_xml(form.content.data(), static_cast<uint32_t>(form.content.size()), &direct);
        const PlistNode itself(direct);
        ASSERT_EQ(itself != nullptr, form.tree);
        EXPECT_EQ(shown(platform::readPropertyListFile(file).root.get()), shown(itself.get()));
        // Where libplist fails, the reader gives nothing whatever the scan answers: the scan must
        // still see the failure, or it would let through what follows a form it misreads.
        EXPECT_EQ(platform::xmlWithinBounds(form.content), form.tree);
    }
}

namespace {

// The trailer of a binary property list: the widths of offsets and references, the number of
// objects, the top one and where the offset table begins; its first six bytes are `unused`.
std::string trailer(unsigned offsetSize, unsigned referenceSize, uint64_t objects, uint64_t root,
                    uint64_t table, char unused = '\0') {
    std::string out(6, unused);
    out += static_cast<char>(offsetSize);
    out += static_cast<char>(referenceSize);
    for (const uint64_t number : {objects, root, table}) {
        for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>(number >> shift);
    }
    return out;
}

}  // namespace

TEST(PropertyList, TheBinaryCheckRefusesWhatLiesOutsideTheFileOrClaimsMoreThanTheBounds) {
    using test_support::repeated;
    using test_support::sized;
    const struct {
        const char* name;
        std::string content;
    } files[] = {
        // 2^62 objects of one-byte offsets: the root's offset would lie 2^61 bytes on.
        {"an offset table larger than the file",
         "bplist00\x09\x09" + trailer(1, 1, uint64_t{1} << 62, uint64_t{1} << 61, 8)},
        // The root array claims 2^20 references where the offset table begins. Read two bytes at a
        // time, the table and the trailer name only objects 0 to 65 534, all of them the `true` at
        // 8 but for the array itself, so that following the claim would go on past the file's end.
        {"an array whose references run past the end of the file",
         [] {
             std::string table(65535, '\x08');
             table[1] = '\x09';
             return "bplist00\x09\xaf\x12" + std::string("\x00\x10\x00\x00", 4) + table +
                    trailer(1, 2, 65535, 1, 15, '\x08');
         }()},
        // 8 MiB of data, then data that claims all but 8 MiB of 2^64 bytes: counted together as
        // an unsigned sum, the two come to nothing.
        {"data whose length would overflow the count of bytes",
         [] {
             const std::string big = sized(0x40, 8 << 20) + std::string(8 << 20, 'd');
             std::string huge = "\x4f\x13";
             const uint64_t claim = (uint64_t{0} - (8 << 20));
             for (int shift = 56; shift >= 0; shift -= 8) huge += static_cast<char>(claim >> shift);
             return test_support::binaryPlist(
                 {"\xa2" + test_support::ref(1) + test_support::ref(2), big, huge});
         }()},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        EXPECT_FALSE(platform::binaryWithinBounds(file.content));
    }
}
