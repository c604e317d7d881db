/*
 * Turns JSON text into manifest records and back, and pins down what is accepted, how a failure is
 * worded and when two records are equal. Reading goes through decodeJSON and writing through
 * encodeJSON, so the tests see the same results and errors as other callers of these functions.
 * Small helpers copy the decoded fields for strict comparison and catch the decoding error for
 * inspection. The tests share only constants and can run in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/JSONCoder.hpp"
#include "tests/support/Thrown.hpp"
#include "update_client/FileModel.hpp"
#include "update_client/LoaderModel.hpp"

using platform::DecodingError;
using update_client::FileModel;
using update_client::LoaderModel;

namespace {

// A plain copy of an entry, compared byte for byte. FileModel's own equality accepts canonically
// equivalent texts, so it would miss a read that changed how a letter is encoded.
struct Fields {
    std::string path, hash;
    std::int64_t size;
};

// Copies the texts in manifest order, so the result stays valid after a temporary manifest is
// gone.
std::vector<Fields> fieldsOf(const LoaderModel& manifest) {
    std::vector<Fields> out;
    for (const FileModel& file : manifest.files())
        out.push_back({file.path(), file.hash(), file.size()});
    return out;
}

// Stands in the same namespace as Fields so that the comparison of two vectors finds it by
// argument-dependent lookup.
bool operator==(const Fields& a, const Fields& b) {
    return a.path == b.path && a.hash == b.hash && a.size == b.size;
}

// GoogleTest picks this up to print entries readably when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Fields& f) {
    return out << "{" << f.path << ", " << f.hash << ", " << f.size << "}";
}

// The error that a read threw; fails the test when it threw none or another kind.
std::shared_ptr<const DecodingError> decodingFailure(const std::function<void()>& read) {
    // The result is null both when nothing was thrown and when the error is of another kind, so
    // callers test it before use.
    const platform::ErrorPtr error = test_support::thrownError(read);
    auto decoding = std::dynamic_pointer_cast<const DecodingError>(error);
    if (error && !decoding)
        ADD_FAILURE() << "not a decoding error: " << error->localizedDescription();
    return decoding;
}

const std::string kEntry = R"({"path":"v3/Tolvera.jar","hash":"ab12","size":1024})";

}  // namespace

// Members may come in any order and unknown ones are passed over, even a "files" inside an entry
// or a "Files" beside the real array. Neither the hash text nor the sign of the size is judged at
// this stage.
TEST(LoaderModel, ReadsEveryEntryInOrderAndLooksAtNothingElse) {
    // The expected text with a zero byte is given its length, 12, because a C string would end at
    // the zero: four bytes for the two Cyrillic letters and eight for the rest.
    const struct {
        const char* name;
        std::string json;
        std::vector<Fields> expected;
    } cases[] = {
        {"one entry", R"({"files":[)" + kEntry + "]}", {{"v3/Tolvera.jar", "ab12", 1024}}},
        {"no entries", R"({"files":[]})", {}},
        {"entries in array order",
         R"({"files":[{"path":"b","hash":"2","size":2},{"path":"a","hash":"1","size":1}]})",
         {{"b", "2", 2}, {"a", "1", 1}}},
        {"extra members beside files and inside an entry",
         R"({"version":[1,{"x":null}],"files":[{"size":7,"os":"macos","hash":"h","path":"p",)"
         R"("files":null}],"Files":"no"})",
         {{"p", "h", 7}}},
        {"empty texts and any hash text",
         R"({"files":[{"path":"","hash":"","size":0},{"path":"a\/b é","hash":"не hex \"\n\u0000","size":-1}]})",
         {{"", "", 0}, {"a/b é", std::string("не hex \"\n\0", 12), -1}}},
        {"size bounds",
         R"({"files":[{"path":"p","hash":"h","size":9223372036854775807},)"
         R"({"path":"p","hash":"h","size":-9223372036854775808}]})",
         {{"p", "h", std::numeric_limits<std::int64_t>::max()},
          {"p", "h", std::numeric_limits<std::int64_t>::min()}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fieldsOf(platform::decodeJSON<LoaderModel>(c.json)), c.expected);
    }
}

// Entries are read in array order, and the members of one in the order path, hash, size. So a
// missing size in files[1] is reported before the number at files[2], and a missing path before a
// size of the wrong type.
TEST(LoaderModel, AFailedReadNamesTheFirstProblemAndWhereItLies) {
    // Foundation's codes: a value that is not there, and one that is not of the right form.
    constexpr long missing = 4865, malformed = 4864;
    // A valid entry placed before the faulty one, to show that the index in the message counts
    // from zero: the second entry is files[1].
    const std::string ok = R"({"path":"p","hash":"h","size":1})";
    // A null member counts as missing in the code, though the text says that it is null. For sizes
    // the texts tell apart a fraction (12.5), a value out of range (one past either bound, or
    // 1e30) and an integer written with a decimal point.
    const struct {
        std::string json;
        long code;
        std::string problem;  // after "The data couldn’t be read because "
    } cases[] = {
        {"[]", malformed, "the data is not an object."},
        {"{}", missing, "the member \"files\" is missing."},
        {R"({"Files":[]})", missing, "the member \"files\" is missing."},
        {R"({"files":null})", missing, "the member \"files\" is null."},
        {R"({"files":{}})", malformed, "the member \"files\" is not an array."},
        {R"({"files":[1]})", malformed, "the value at files[0] is not an object."},
        {R"({"files":[)" + ok + R"(,{"path":"p","hash":"h"}]})", missing,
         "the member \"files[1].size\" is missing."},
        {R"({"files":[)" + ok + R"(,{"path":"p","hash":"h"},7]})", missing,
         "the member \"files[1].size\" is missing."},
        {R"({"files":[{"Path":"p","hash":"h","size":1}]})", missing,
         "the member \"files[0].path\" is missing."},
        {R"({"files":[{"hash":"h","size":"x"}]})", missing,
         "the member \"files[0].path\" is missing."},
        {R"({"files":[{"path":"p","hash":null,"size":1}]})", missing,
         "the member \"files[0].hash\" is null."},
        {R"({"files":[{"path":5,"hash":"h","size":1}]})", malformed,
         "the member \"files[0].path\" is not a string."},
        {R"({"files":[{"path":"p","hash":"h","size":"12"}]})", malformed,
         "the member \"files[0].size\" is not a number."},
        {R"({"files":[{"path":"p","hash":"h","size":true}]})", malformed,
         "the member \"files[0].size\" is not a number."},
        {R"({"files":[{"path":"p","hash":"h","size":12.5}]})", malformed,
         "the member \"files[0].size\" is not an integer."},
        {R"({"files":[{"path":"p","hash":"h","size":9223372036854775808}]})", malformed,
         "the member \"files[0].size\" lies outside the signed 64-bit range."},
        {R"({"files":[{"path":"p","hash":"h","size":-9223372036854775809}]})", malformed,
         "the member \"files[0].size\" lies outside the signed 64-bit range."},
        {R"({"files":[{"path":"p","hash":"h","size":1e30}]})", malformed,
         "the member \"files[0].size\" lies outside the signed 64-bit range."},
        // A double cannot say which integer this stands for.
        {R"({"files":[{"path":"p","hash":"h","size":9007199254740993.0}]})", malformed,
         "the member \"files[0].size\" is not written as an integer."},
        {"", malformed, "the data is not JSON."},
        {R"({"files":[]} {})", malformed, "the data is not JSON."},
        {R"({files:[]})", malformed, "the data is not JSON."},
        {"{\"files\":[{\"path\":\"\xff\",\"hash\":\"h\",\"size\":1}]}", malformed,
         "the data is not JSON."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto error = decodingFailure([&] { platform::decodeJSON<LoaderModel>(c.json); });
        // Goes on to the next case, since one that did not fail as intended leaves nothing to
        // inspect.
        if (!error) continue;
        EXPECT_EQ(error->localizedDescription(), "The data couldn’t be read because " + c.problem);
        // Both codes belong to the same domain, so only the code separates a missing value from a
        // malformed one.
        EXPECT_EQ(error->domain(), "NSCocoaErrorDomain");
        EXPECT_EQ(error->code(), c.code);
    }
}

// Without an enclosing manifest the message has no "files[0]." before the member. "Size" with a
// capital letter does not stand in for "size".
TEST(FileModel, ReadOnItsOwnAFailureNamesTheMemberAlone) {
    const auto error = decodingFailure(
        [] { platform::decodeJSON<FileModel>(R"({"path":"p","hash":"h","Size":1})"); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription(),
              "The data couldn’t be read because the member \"size\" is missing.");
}

// Checks the written form first and the round trip second, as a writer and a reader that shared a
// mistake would still agree with each other.
TEST(FileModel, WritesOneCompactObjectThatReadsBackTheSame) {
    // Covers texts that need escaping, empty ones, and both ends of the 64-bit range.
    const FileModel entries[] = {
        {"v3/Tolvera.jar", "ab12", 1024},
        {"", "", 0},
        {"a/b é \"q\" \\ \t", "не hex", -1},
        {"p", "h", std::numeric_limits<std::int64_t>::max()},
        {"p", "h", std::numeric_limits<std::int64_t>::min()},
    };
    for (const FileModel& entry : entries) {
        SCOPED_TRACE(entry.path());
        const std::string text = platform::encodeJSON(entry);
        EXPECT_EQ(text.find('\n'), std::string::npos);
        const nlohmann::json written = nlohmann::json::parse(text);
        ASSERT_TRUE(written.is_object());
        // Exactly path, hash and size: an additional member in the output would fail here,
        // although the reader would ignore it.
        EXPECT_EQ(written.size(), 3u);
        // The size must not pass through a double, which cannot hold 9223372036854775807 and would
        // round it up by one.
        EXPECT_TRUE(written.at("size").is_number_integer());

        const FileModel back = platform::decodeJSON<FileModel>(text);
        // Compared field by field, because the equality of FileModel would also accept a text that
        // came back in another Unicode form.
        EXPECT_EQ(back.path(), entry.path());
        EXPECT_EQ(back.hash(), entry.hash());
        EXPECT_EQ(back.size(), entry.size());
    }
    // The path contains the only space, so a count of 1 means that none was added after a colon or
    // comma.
    const std::string spaced = platform::encodeJSON(FileModel("a b", "h", 5));
    EXPECT_EQ(std::count(spaced.begin(), spaced.end(), ' '), 1) << spaced;
}

// The byte 0xFF occurs nowhere in valid UTF-8. The writer has to refuse it rather than drop or
// replace it, which would silently alter the record.
TEST(FileModel, ATextThatIsNotUtf8CannotBeWritten) {
    const auto error =
        test_support::thrownError([] { platform::encodeJSON(FileModel("p", "\xff", 1)); });
    // The kind of error matters as well as its text: callers can tell a failed write from a failed
    // read by type.
    ASSERT_TRUE(std::dynamic_pointer_cast<const platform::EncodingError>(error));
    EXPECT_EQ(error->localizedDescription(),
              "The data couldn’t be written because a text in it is not valid UTF-8.");
}

// Canonical equivalence treats é as one code point (U+00E9) and as e with a combining accent
// (U+0301) as the same text. It does not fold letter case, trim spaces or ignore accents, so those
// rows differ.
TEST(FileModel, EqualityComparesAllThreeFieldsByCanonicalEquivalence) {
    const FileModel base("caf\u00e9/Tolvera.jar", "ab12", 1024);
    const struct {
        const char* name;
        FileModel other;
        bool equal;
    } cases[] = {
        {"same values", {"caf\u00e9/Tolvera.jar", "ab12", 1024}, true},
        {"path decomposed", {"cafe\u0301/Tolvera.jar", "ab12", 1024}, true},
        {"only size differs", {"caf\u00e9/Tolvera.jar", "ab12", 1025}, false},
        {"only hash differs", {"caf\u00e9/Tolvera.jar", "ab13", 1024}, false},
        {"hash in other letter case", {"caf\u00e9/Tolvera.jar", "AB12", 1024}, false},
        {"only path differs", {"cafe/Tolvera.jar", "ab12", 1024}, false},
        {"path with a trailing space", {"caf\u00e9/Tolvera.jar ", "ab12", 1024}, false},
        {"path not UTF-8", {"caf\xe9/Tolvera.jar", "ab12", 1024}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(base == c.other, c.equal);
        // Repeated with the sides exchanged, so that equality cannot depend on which operand is,
        // for instance, not UTF-8.
        EXPECT_EQ(c.other == base, c.equal);
    }
    // Text that is not valid UTF-8 has no canonical form to compare, yet a record must still equal
    // its own copy.
    EXPECT_EQ(FileModel("x", "\xff", 1), FileModel("x", "\xff", 1));
    // The hash is compared by equivalence too: A with a combining ring (U+030A) equals the single
    // letter U+00C5.
    EXPECT_EQ(FileModel("x", "A\u030a", 1), FileModel("x", "\u00c5", 1));
}

// The lookup is exact: another letter case, a plural, a leading space or the key of the other
// record type gives no key.
TEST(CodingKeys, OnlyTheExactMemberTextsBuildKeys) {
    using FileKey = FileModel::CodingKeys;
    const struct {
        const char* text;
        std::optional<FileKey> key;
    } fileCases[] = {
        {"path", FileKey::path}, {"hash", FileKey::hash}, {"size", FileKey::size},
        {"", std::nullopt},      {"PATH", std::nullopt},  {"Size", std::nullopt},
        {"paths", std::nullopt}, {"files", std::nullopt}, {" size", std::nullopt},
    };
    for (const auto& c : fileCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FileModel::codingKey(c.text), c.key);
        // Only a case with a key can be turned back into text; reading an empty optional would be
        // undefined.
        if (c.key) {
            EXPECT_EQ(FileModel::stringValue(*c.key), c.text);
        }
    }
    // The explicit length makes the zero byte part of the text. A lookup that stopped at the
    // terminator would wrongly accept it as "size".
    EXPECT_EQ(FileModel::codingKey(std::string_view("size\0", 5)), std::nullopt);
    EXPECT_EQ(LoaderModel::codingKey("files"), LoaderModel::CodingKeys::files);
    EXPECT_EQ(LoaderModel::stringValue(LoaderModel::CodingKeys::files), "files");
    // Includes "path", which is a key of FileModel but not of the manifest that holds it.
    for (const char* text : {"", "Files", "file", "path"}) {
        EXPECT_EQ(LoaderModel::codingKey(text), std::nullopt) << text;
    }
}
