/*
 * Pins down the exact wording of each client error, the encoding of file paths as URLs and which
 * addresses count as valid. The error and address tests run tables of input and expected result,
 * and the path test compares whole strings. Nothing is sent: the errors are built by hand around
 * one shared cause, and addresses are only parsed.
 */
#include "platform/http/ClientError.hpp"

#include <gtest/gtest.h>

#include "platform/http/URLRequest.hpp"

using platform::http::ClientError;

TEST(ClientError, EachKindDescribesItselfWithItsDetails) {
    const auto system = std::make_shared<platform::BasicError>("Test", 1, "the cause");
    const auto inner = ClientError::unacceptableStatusCode(500);
    const struct {
        platform::ErrorPtr error;
        std::string text;
    } rows[] = {
        {ClientError::invalidURL("http://h/a b"), "URL is not valid: http://h/a b"},
        // A server's text of any length stands in a description only as an excerpt.
        {ClientError::invalidURL("http://h/" + std::string(5'000'000, 'p')),
         "URL is not valid: http://h/" + std::string(platform::kExcerptLength - 9, 'p') + "…"},
        {ClientError::sessionTaskFailed(system), "URLSessionTask failed with error: the cause"},
        {ClientError::unacceptableStatusCode(404), "Response status code was unacceptable: 404."},
        {ClientError::unacceptableContentType("text/html", {"application/json", "text/plain"}),
         "Response content type “text/html” was unacceptable; acceptable content types: "
         "application/json, text/plain."},
        {ClientError::unacceptableContentType("", {"application/json"}),
         "Response content type was missing; acceptable content types: application/json."},
        {ClientError::inputDataNilOrZeroLength(),
         "Response could not be serialized, input data was nil or zero length."},
        {ClientError::invalidEmptyResponse("LoaderModel"),
         "Empty response could not be serialized to type: LoaderModel. Use Empty as the expected "
         "type for such responses."},
        {ClientError::decodingFailed(system),
         "Response could not be decoded because of error:\nthe cause"},
        {ClientError::downloadedFileMoveFailed(system, "/tmp/d/download-1",
                                               "/home/a user/Tolvera/Tolvera.jar"),
         "Moving downloaded file from: file:///tmp/d/download-1 to: "
         "file:///home/a%20user/Tolvera/Tolvera.jar failed with error: the cause"},
        {ClientError::requestRetryFailed(system, inner),
         "Request retry failed with retry error: the cause, original error: Response status code "
         "was unacceptable: 500."},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.error->localizedDescription(), row.text);
        EXPECT_EQ(row.error->domain(), "platform.http.ClientError");
    }
    const auto failed = ClientError::requestRetryFailed(system, inner);
    // The factory returns the base pointer, so the cast is needed to reach both causes. Comparing
    // the pointers shows that the same error objects come back, not equal copies.
    const auto& retry = static_cast<const ClientError&>(*failed);
    EXPECT_EQ(retry.underlyingError(), system);
    EXPECT_EQ(retry.originalError(), inner);
}

TEST(ClientError, FileURLsEncodeWhatAPathMayNotHold) {
    // A bare % would read as the start of an escape, and # or ? would end the path. Other letters
    // go byte by byte in UTF-8: Р becomes %D0%A0.
    EXPECT_EQ(platform::http::fileURLText("/a b/Рус/x%y#z?.jar"),
              "file:///a%20b/%D0%A0%D1%83%D1%81/x%25y%23z%3F.jar");
    EXPECT_EQ(platform::http::fileURLText("/h/it's_(1)+~@:=.jar"), "file:///h/it's_(1)+~@:=.jar");
}

TEST(URLRequest, AnAddressMustParseAsItStands) {
    // Nothing is repaired on the way: a space or ä must already be escaped, %4 lacks a digit, and
    // port 99999 exceeds 65535.
    const struct {
        const char* text;
        bool valid;
    } rows[] = {
        {"https://update.example/loaderv3.php?os=macos", true},
        {"http://127.0.0.1:8080//files/a.jar", true},
        {"http://h/", true},
        {"http://h/%41%2f", true},
        {"ftp://h/x", true},  // parses; sending refuses the scheme
        {"x", false},
        {"", false},
        {"http://h/a b", false},
        {"http://h/ä", false},
        {"http://h/a\tb", false},
        {"http://h/%zz", false},
        {"http://h/%4", false},
        {"http://h/{x}", false},
        {"http://h:99999/x", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(platform::http::isValidURL(row.text), row.valid) << row.text;
    }
}
