/*
 * Checks how a bundle finds its resources and reads text values from its Info.plist. The first
 * test runs a separate probe program, because the main bundle depends on which executable is
 * running. The others build folders in a temporary directory and ask Bundle objects about them
 * directly. Since a bundle keeps what it read from Info.plist, a test that changes the file needs
 * a new Bundle to see the change.
 */
#include "platform/foundation/Bundle.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "tests/foundation/SmallStack.hpp"
#include "tests/support/Deadline.hpp"
#include "tests/support/Fixtures.hpp"

namespace fs = std::filesystem;
using platform::Bundle;
using test_support::TempDir;

TEST(Bundle, MainBundleIsFoundFromTheExecutablePath) {
    TempDir out;
    const fs::path listing = out.path() / "probe.out";
    ASSERT_EQ(test_support::runShell("'" PROBE_EXECUTABLE "' > '" + listing.string() + "'"), 0);
    const fs::path bundle = fs::canonical(PROBE_BUNDLE);
    // In the order in which the probe prints: two resource lookups, then five Info.plist values.
    // The bundle has probe.txt but no java.zip, and the last key is one that it does not define.
    const std::vector<std::string> expected = {
        (bundle / "Contents/Resources/probe.txt").string(),
        "none",
        "bundle_probe",
        "1.0.0",
        "org.tolvera.probe",
        "1",
        "none",
    };
    EXPECT_EQ(test_support::readLines(listing), expected);
}

TEST(Bundle, AnExecutableOutsideABundleUsesItsOwnFolder) {
    TempDir dir;
    test_support::writeFile(dir.path() / "logo.png", "png");
    // The tool itself is never created; its path alone decides the folder.
    const Bundle plain = Bundle::containing(dir.path() / "tool");
    EXPECT_EQ(plain.urlForResource("logo", "png"), dir.path() / "logo.png");
    EXPECT_EQ(plain.infoValue("CFBundleExecutable"), std::nullopt);
}

TEST(Bundle, ResourceLookupWantsARegularFileOfThatNameAndExtension) {
    TempDir dir;
    const Bundle bundle(dir.path() / "A.app");
    const fs::path resources = dir.path() / "A.app/Contents/Resources";
    // A folder with a fitting name, so that the last lookup below fails on the kind of entry and
    // not on a missing name.
    fs::create_directories(resources / "folder.zip");
    test_support::writeFile(resources / "java.zip", "zip");
    EXPECT_EQ(bundle.urlForResource("java", "zip"), resources / "java.zip");
    EXPECT_EQ(bundle.urlForResource("Java", "zip"), std::nullopt);
    EXPECT_EQ(bundle.urlForResource("java", "tar"), std::nullopt);
    EXPECT_EQ(bundle.urlForResource("folder", "zip"), std::nullopt);
}

TEST(Bundle, InfoValuesThatAreMissingOrNotTextReadAsNone) {
    TempDir dir;
    const fs::path path = dir.path() / "A.app";
    const fs::path info = path / "Contents/Info.plist";
    EXPECT_EQ(Bundle(path).infoValue("CFBundleVersion"), std::nullopt);
    // Makes a folder where the Info.plist file should be: the path exists but cannot be read as a
    // file.
    fs::create_directories(info);
    EXPECT_EQ(Bundle(path).infoValue("CFBundleVersion"), std::nullopt);
    fs::remove(info);
    test_support::writeFile(info, "not a property list");
    EXPECT_EQ(Bundle(path).infoValue("CFBundleVersion"), std::nullopt);
    // Nested far deeper than any real Info.plist, and cut short.
    std::string deep =
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
        "<key>CFBundleIdentifier</key><string>a.b</string><key>x</key>";
    for (int i = 0; i < 50000; ++i) deep += "<array>";
    test_support::writeFile(info, deep);
    // A parser that recurses once per level would need 50000 nested calls here, which a small
    // stack shows up quickly. The identifier comes before the nesting, yet it must read as none,
    // since the document as a whole is broken.
    test_support::onSmallStack(
        [&] { EXPECT_EQ(Bundle(path).infoValue("CFBundleIdentifier"), std::nullopt); });
    test_support::writeFile(info,
                            "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                            "<key>CFBundleVersion</key><integer>7</integer>"
                            "<key>CFBundleIdentifier</key><string>a.b</string></dict></plist>");
    const Bundle bundle(path);
    // The integer 7 is not turned into the text "7", and it does not spoil the text value beside
    // it.
    EXPECT_EQ(bundle.infoValue("CFBundleVersion"), std::nullopt);
    EXPECT_EQ(bundle.infoValue("CFBundleIdentifier"), "a.b");
}

TEST(Bundle, InfoPlistIsReadOnceForAllValuesAndCopies) {
    TempDir dir;
    const Bundle bundle(dir.path() / "A.app");
    const fs::path info = dir.path() / "A.app/Contents/Info.plist";
    const auto infoWith = [&](const std::string& identifier) {
        test_support::writeFile(info,
                                "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                                "<key>CFBundleIdentifier</key><string>" +
                                    identifier +
                                    "</string><key>CFBundleVersion</key><string>7</string>"
                                    "</dict></plist>");
    };
    fs::create_directories(info.parent_path());
    infoWith("first");
    // Copied before anything has been read, so the copy can only answer "first" at the end if it
    // shares the later read with the original.
    const Bundle copy = bundle;
    // Threads that ask at once get what one read found.
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&] { EXPECT_EQ(bundle.infoValue("CFBundleIdentifier"), "first"); });
    }
    test_support::withinDeadline([&] {
        for (auto& reader : readers) reader.join();
    });
    // The identifier changes on disk after the first read. Both existing objects must go on
    // answering from that read, including for CFBundleVersion, a key not asked for until now.
    infoWith("second");
    EXPECT_EQ(bundle.infoValue("CFBundleIdentifier"), "first");
    EXPECT_EQ(bundle.infoValue("CFBundleVersion"), "7");
    EXPECT_EQ(copy.infoValue("CFBundleIdentifier"), "first");
    // A separately built Bundle for the same path reads the file anew, so what was read belongs to
    // an object and its copies, not to the path.
    EXPECT_EQ(Bundle(dir.path() / "A.app").infoValue("CFBundleIdentifier"), "second");
}
