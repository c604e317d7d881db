#include "platform/foundation/Bundle.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "tests/support/Fixtures.hpp"

namespace fs = std::filesystem;
using platform::Bundle;
using test_support::TempDir;

TEST(Bundle, MainBundleIsFoundFromTheExecutablePath) {
    TempDir out;
    const fs::path listing = out.path() / "probe.out";
    ASSERT_EQ(test_support::runShell("'" PROBE_EXECUTABLE "' > '" + listing.string() + "'"), 0);
    const fs::path bundle = fs::canonical(PROBE_BUNDLE);
    const std::vector<std::string> expected = {
        bundle.string(),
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
    const Bundle plain = Bundle::containing("/opt/tool/bin/tool");
    EXPECT_EQ(plain.bundlePath(), "/opt/tool/bin");
    EXPECT_EQ(plain.resourcesPath(), "/opt/tool/bin");
    EXPECT_EQ(plain.infoValue("CFBundleExecutable"), std::nullopt);
}

TEST(Bundle, ResourceLookupWantsARegularFileOfThatNameAndExtension) {
    TempDir dir;
    const Bundle bundle(dir.path() / "A.app");
    fs::create_directories(bundle.resourcesPath() / "folder.zip");
    test_support::writeFile(bundle.resourcesPath() / "java.zip", "zip");
    EXPECT_EQ(bundle.urlForResource("java", "zip"), bundle.resourcesPath() / "java.zip");
    EXPECT_EQ(bundle.urlForResource("Java", "zip"), std::nullopt);
    EXPECT_EQ(bundle.urlForResource("java", "tar"), std::nullopt);
    EXPECT_EQ(bundle.urlForResource("folder", "zip"), std::nullopt);
}

TEST(Bundle, InfoValuesThatAreMissingOrNotTextReadAsNone) {
    TempDir dir;
    const Bundle bundle(dir.path() / "A.app");
    EXPECT_EQ(bundle.infoValue("CFBundleVersion"), std::nullopt);
    fs::create_directories(bundle.infoPlistPath());
    EXPECT_EQ(bundle.infoValue("CFBundleVersion"), std::nullopt);
    fs::remove(bundle.infoPlistPath());
    test_support::writeFile(bundle.infoPlistPath(), "not a property list");
    EXPECT_EQ(bundle.infoValue("CFBundleVersion"), std::nullopt);
    test_support::writeFile(bundle.infoPlistPath(),
                            "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                            "<key>CFBundleVersion</key><integer>7</integer>"
                            "<key>CFBundleIdentifier</key><string>a.b</string></dict></plist>");
    EXPECT_EQ(bundle.infoValue("CFBundleVersion"), std::nullopt);
    EXPECT_EQ(bundle.infoValue("CFBundleIdentifier"), "a.b");
}
