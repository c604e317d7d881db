#include "platform/foundation/PropertyList.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/Fixtures.hpp"

namespace fs = std::filesystem;
using platform::PlistNode;

namespace {

const std::string kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
const std::string kDictionary = "<dict><key>a</key><string>1</string></dict>";

// The tree as XML text, to compare two of them; "none" without one.
std::string shown(plist_t root) {
    if (root == nullptr) return "none";
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    std::string text(xml, length);
    plist_to_xml_free(xml);
    return text;
}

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
    }
}
