#include "update_client/ArchiveCheck.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

using update_client::ArchiveCheck;
using update_client::FileModel;

namespace {

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), ::toupper);
    return text;
}

// Feeds `body` to a check of `entry` in pieces of `piece` bytes, as a download hands it over;
// answers the refusal, or none when the body passes.
platform::ErrorPtr checked(ArchiveCheck& check, std::string_view body, size_t piece = 2) {
    for (size_t at = 0; at < body.size(); at += piece) {
        if (auto refused = check.take(body.substr(at, piece))) return refused;
    }
    return check.verdict();
}

platform::ErrorPtr checked(const FileModel& entry, std::string_view body, size_t piece = 2) {
    ArchiveCheck check(entry);
    return checked(check, body, piece);
}

std::string description(const platform::ErrorPtr& error) {
    return error ? error->localizedDescription() : "(passes)";
}

constexpr const char* kMismatch =
    "The downloaded launcher archive does not match the manifest entry: ";

// Published digests of "abc".
const std::string kDigests[] = {
    "900150983cd24fb0d6963f7d28e17f72",
    "a9993e364706816aba3e25717850c26c9cd0d89d",
    "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
    "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
    "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f",
};

}  // namespace

TEST(ArchiveCheck, EachDigestFormIsRecognisedInEitherCase) {
    for (const std::string& digest : kDigests) {
        EXPECT_EQ(checked(FileModel("a.jar", digest, 3), "abc"), nullptr) << digest;
        EXPECT_EQ(checked(FileModel("a.jar", upper(digest), 3), "abc"), nullptr) << digest;
    }
}

TEST(ArchiveCheck, AWrongDigestOfTheRightLengthSaysWhatWasExpectedAndFound) {
    std::string wrong = kDigests[2];
    wrong[0] = 'c';
    EXPECT_EQ(description(checked(FileModel("a.jar", wrong, 3), "abc")),
              std::string(kMismatch) + "expected SHA-256 digest " + wrong + ", computed " +
                  kDigests[2] + ".");
}

TEST(ArchiveCheck, TheLengthIsCheckedFirstAndALongerBodyIsRefusedAsItGrows) {
    // The digest is right, so only the length can fail the check.
    const struct {
        std::int64_t size;
        std::vector<std::string> pieces;
        size_t refusedAt;  // the piece that is refused; past the last one: the verdict
        std::string text;
    } rows[] = {
        {4, {"ab", "c"}, 2, "expected 4 bytes, received 3 bytes."},
        // The third byte is one too many: refused when it arrives, before the body ends.
        {2, {"ab", "cdefgh"}, 1, "expected 2 bytes, received more than that."},
        // No body is as long as a negative size: refused at its first byte, however long it
        // would have grown.
        {-1, {"a", "bc"}, 0, "expected -1 bytes, received more than that."},
        {std::numeric_limits<std::int64_t>::min(),
         {"abc"},
         0,
         "expected -9223372036854775808 bytes, received more than that."},
        {-1, {}, 0, "expected -1 bytes, received 0 bytes."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        ArchiveCheck check(FileModel("a.jar", kDigests[2], row.size));
        platform::ErrorPtr refusal;
        size_t at = 0;
        for (; at < row.pieces.size() && !refusal; ++at) refusal = check.take(row.pieces[at]);
        if (refusal) {
            EXPECT_EQ(at - 1, row.refusedAt);
        } else {
            EXPECT_EQ(row.pieces.size(), row.refusedAt);
            refusal = check.verdict();
        }
        EXPECT_EQ(description(refusal), kMismatch + row.text);
    }
}

TEST(ArchiveCheck, AnyOtherFormOfDigestCannotMatch) {
    for (const std::string& digest : std::vector<std::string>{
             "", "abc", "sha256:" + kDigests[2], kDigests[2] + "0", "zz" + kDigests[2].substr(2)}) {
        EXPECT_NE(
            description(checked(FileModel("a.jar", digest, 3), "abc")).find("is not a hexadecimal"),
            std::string::npos)
            << digest;
    }
    // A digest text of any length from the server stands in the message only as an excerpt.
    const std::string huge(5'000'000, 'q');
    const std::string text = description(checked(FileModel("a.jar", huge, 3), "abc"));
    EXPECT_LT(text.size(), 500u);
    EXPECT_NE(text.find(huge.substr(0, platform::kExcerptLength) + "…"), std::string::npos);
}

TEST(ArchiveCheck, TheDigestSpansEveryPieceAndARestartBeginsANewBody) {
    // 3 MiB of 'x' in pieces of 16 KiB, as libcurl hands them over; its SHA-256 from sha256sum.
    const std::string body(3 << 20, 'x');
    ArchiveCheck check(FileModel("a.jar",
                                 "3bea8a9a07c1e8dcaa4c1b816815c35a29b4fb585ba6ecc70ea44840a794cfb3",
                                 static_cast<std::int64_t>(body.size())));
    EXPECT_EQ(checked(check, body, 16 << 10), nullptr);
    // The next attempt's body is judged alone, not after the first one.
    check.restart();
    EXPECT_EQ(checked(check, body, 16 << 10), nullptr);
}
