/*
 * Runs checkArchive on a small file and compares its answer, a null pointer for a match or an
 * error object with a readable description. The fixture writes the three bytes "abc" before each
 * test, so the size argument 3 and the digests in kDigests describe the same content. Tests then
 * spoil one thing at a time: the digest, the size, the digest's form or the file itself. The last
 * test replaces the file with a large one and takes the expected digest from an outside tool.
 */
#include "installer/ArchiveCheck.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/Fixtures.hpp"

using installer::checkArchive;
using test_support::TempDir;

namespace {

// Changes the letters a to f and leaves the decimal digits as they are, so the result is the same
// digest in its other spelling.
std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), ::toupper);
    return text;
}

class ArchiveCheck : public ::testing::Test {
protected:
    TempDir dir;
    // Built from dir, so it must stay declared after it: members are initialised in order of
    // declaration.
    std::filesystem::path archive = dir.path() / "Tolvera.jar";
    void SetUp() override { test_support::writeFile(archive, "abc"); }
};

// Published digests of "abc".
const std::string kDigests[] = {
    "900150983cd24fb0d6963f7d28e17f72",
    "a9993e364706816aba3e25717850c26c9cd0d89d",
    "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
    "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
    "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f",
};

}  // namespace

TEST_F(ArchiveCheck, EachDigestFormIsRecognisedInEitherCase) {
    // The entries have 32, 40, 64 and 128 digits, the lengths of MD5, SHA-1, SHA-256 and SHA-512.
    for (const std::string& digest : kDigests) {
        EXPECT_EQ(checkArchive(archive, 3, digest), nullptr) << digest;
        EXPECT_EQ(checkArchive(archive, 3, upper(digest)), nullptr) << digest;
    }
}

TEST_F(ArchiveCheck, AWrongDigestOfTheRightLengthSaysWhatWasExpectedAndFound) {
    std::string wrong = kDigests[2];
    // The true digest starts with 'b'. With 'c' it is still 64 hexadecimal digits, so the
    // comparison fails and not the check of the form.
    wrong[0] = 'c';
    const auto error = checkArchive(archive, 3, wrong);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->localizedDescription(),
              "The downloaded launcher archive does not match the manifest entry: expected SHA-256 "
              "digest " +
                  wrong + ", computed " + kDigests[2] + ".");
}

TEST_F(ArchiveCheck, TheLengthIsCheckedFirst) {
    // The digest is right, so only the length can fail the check.
    for (const std::int64_t size : {std::int64_t{2}, std::int64_t{4}, std::int64_t{-1}}) {
        const auto error = checkArchive(archive, size, kDigests[2]);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->localizedDescription(),
                  "The downloaded launcher archive does not match the manifest entry: expected " +
                      std::to_string(size) + " bytes, received 3 bytes.");
    }
}

TEST_F(ArchiveCheck, AnyOtherFormOfDigestCannotMatch) {
    // The lengths are 0, 3, 71, 65 and 64. The last one has the length of a SHA-256 digest, but
    // "zz" are no hexadecimal digits.
    for (const std::string& digest : std::vector<std::string>{
             "", "abc", "sha256:" + kDigests[2], kDigests[2] + "0", "zz" + kDigests[2].substr(2)}) {
        const auto error = checkArchive(archive, 3, digest);
        ASSERT_NE(error, nullptr) << digest;
        EXPECT_NE(error->localizedDescription().find("is not a hexadecimal"), std::string::npos);
    }
}

TEST_F(ArchiveCheck, AMissingArchiveIsReported) {
    std::filesystem::remove(archive);
    const auto error = checkArchive(archive, 3, kDigests[2]);
    ASSERT_NE(error, nullptr);
    EXPECT_NE(error->localizedDescription().find(archive.string()), std::string::npos);
}

TEST_F(ArchiveCheck, AnArchiveLargerThanOneReadIsDigestedWhole) {
    // 3 MiB of a repeating pattern spans several reads; its digest comes from sha256sum.
    ASSERT_EQ(test_support::runShell("head -c 3145728 /dev/zero | tr '\\0' 'x' > '" +
                                     archive.string() + "' && sha256sum '" + archive.string() +
                                     "' | cut -c1-64 > '" + archive.string() + ".sum'"),
              0);
    // With an empty sum file, at(0) throws and the test fails here instead of comparing with an
    // empty digest.
    const std::string digest = test_support::readLines(archive.string() + ".sum").at(0);
    EXPECT_EQ(checkArchive(archive, 3145728, digest), nullptr);
    std::string wrong = digest;
    // Changes the last of the 64 digits to another valid one, so a comparison that stopped early
    // would miss it.
    wrong[63] = wrong[63] == '0' ? '1' : '0';
    EXPECT_NE(checkArchive(archive, 3145728, wrong), nullptr);
}
