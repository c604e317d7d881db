/*
 * Downloads an archive from a local test server into a throwaway home folder, then looks at what
 * stands at the destination, what was requested and how long the client paused. The fixture
 * supplies the virtual clock and the home, and a small helper builds a fresh service for each
 * download, so nothing carries over inside the service. Without a manifest entry the body is
 * stored as it comes; with one it is checked first. Transport and move failures are retried, while
 * a body that fails the check is refused at once, and in both cases an earlier archive stays as it
 * was.
 */
#include "update_client/FileDownloadService.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/http/ClientError.hpp"
#include "tests/http/Requests.hpp"
#include "tests/support/Deadline.hpp"
#include "tests/support/Fixtures.hpp"
#include "tests/support/ScopedEnvironment.hpp"
#include "tests/support/TestServer.hpp"
#include "tests/support/ThrownResourceError.hpp"
#include "tests/support/VirtualScheduler.hpp"
#include "update_client/ResourceError.hpp"

namespace fs = std::filesystem;
using http_tests::temporaryDownloads;
using platform::http::ClientError;
using platform::tasks::seconds;
using test_support::readFile;
using test_support::TestServer;
using test_support::writeFile;
using update_client::FileDownloadService;
using update_client::FileModel;
using update_client::ResourceError;

namespace {

// A failure that outlasts the retries has this text after its heading, followed by the last
// attempt's own error. The apostrophe is the typographic one, and a plain one would not match.
const std::string kRetryFailed =
    "Request retry failed with retry error: The operation couldn’t be completed. "
    "(Tolvera_Duder.ResourceError error 5.), original error: ";

// GoogleTest builds a new fixture for each test, so the recorded pauses and the data folder start
// afresh. Within one test they persist, which is why loops over rows clear the folder or compare
// against a value taken beforehand.
class FileDownloadServiceTest : public ::testing::Test {
protected:
    test_support::ScopedTasks tasks;
    test_support::ScopedHome home{"home with spaces"};
    // Initialised from home, so it has to stay declared after it.
    fs::path jar = home.dataFolder() / "Tolvera.jar";

    // Makes the folder first because some callers have just removed it; create_directories accepts
    // one that is already there.
    void earlierArchive() {
        fs::create_directories(home.dataFolder());
        writeFile(jar, "earlier archive");
    }

    // Looks in the data folder itself, as that is where a body is kept until it is moved to its
    // final name.
    bool noTemporaryFiles() const { return temporaryDownloads(home.dataFolder()).empty(); }
};

// downloadFile, which waits for the HTTP client's completion, within the test's deadline.
void download(const std::string& base, const std::string& from,
              const std::optional<FileModel>& expected = std::nullopt) {
    // An exception from the service passes through the deadline wrapper to the caller, which the
    // failure tests rely on to inspect it.
    test_support::withinDeadline([&] { FileDownloadService(base).downloadFile(from, expected); });
}

}  // namespace

// The address is the base, a slash and the path joined as they stand. A path that begins with a
// slash therefore yields two, and an empty path asks for the root.
TEST_F(FileDownloadServiceTest, FetchesTheBaseAddressAndThePathIntoTheDataFolder) {
    // The body repeats the requested target, so the stored file itself shows which request
    // produced it.
    TestServer server([](const auto& req, auto& res) {
        res.set_content("archive at " + req.target, "application/java-archive");
    });
    const struct {
        const char* from;
        const char* target;
    } rows[] = {{"files/a.jar", "/files/a.jar"}, {"/files/a.jar", "//files/a.jar"}, {"", "/"}};
    for (const auto& row : rows) {
        fs::remove_all(home.dataFolder());  // the data folder is made when missing
        download(server.baseURL(), row.from);
        EXPECT_EQ(readFile(jar), std::string("archive at ") + row.target);
    }
    const auto requests = server.requests();
    // Stops the test on a wrong count, since the loop below uses the request index to read rows.
    ASSERT_EQ(requests.size(), std::size(rows));
    for (size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].method, "GET");
        EXPECT_EQ(requests[i].target, rows[i].target);
    }
    EXPECT_TRUE(noTemporaryFiles());
}

// Without a manifest entry neither the status nor the content is judged: the 404 page replaces the
// earlier archive. A status check added to the download would break this test.
TEST_F(FileDownloadServiceTest, AnErrorPageIsStoredLikeAnyOtherBodyWithoutARetry) {
    TestServer server([](const auto&, auto& res) {
        res.status = 404;
        res.set_content("<html>not found</html>", "text/html");
    });
    earlierArchive();
    download(server.baseURL(), "files/a.jar");
    EXPECT_EQ(readFile(jar), "<html>not found</html>");
    EXPECT_EQ(server.requests().size(), 1u);
    // A retry would first record a pause, so an empty list confirms that none was even scheduled.
    EXPECT_TRUE(tasks.clock().delays().empty());
}

// Covers three ways to fail: no connection, a body cut short and a body that cannot be moved into
// place. Each one is tried four times before the error comes out.
TEST_F(FileDownloadServiceTest, AFailureAtEveryAttemptKeepsTheEarlierArchive) {
    // Atomic because the test thread sets it while the handler reads it on a server thread.
    std::atomic<bool> removeBody = false;
    TestServer server([&](const auto&, auto& res) {
        // Relies on the client having created its temporary file by the time the request arrives.
        // On POSIX systems an unlinked file that is still open goes on accepting data, so the
        // transfer succeeds and only the move fails.
        if (removeBody) {
            // The received body vanishes before it can be put in place.
            for (const fs::path& file : temporaryDownloads(home.dataFolder())) fs::remove(file);
            res.set_content("new archive", "application/java-archive");
            return;
        }
        // Announces 1000 bytes but sends 500; returning false makes httplib break off, so the
        // client sees an incomplete body rather than a short but finished one.
        res.set_content_provider(1000, "application/java-archive",
                                 [](size_t, size_t, httplib::DataSink& sink) {
                                     sink.write(std::string(500, 'x').data(), 500);
                                     return false;
                                 });
    });
    const std::string refused = "http://127.0.0.1:" + std::to_string(test_support::closedPort());
    const struct {
        std::string base;
        bool removeBody;
        ClientError::Kind kind;
        const char* text;  // in the attempt's error
    } rows[] = {
        {refused, false, ClientError::Kind::sessionTaskFailed,
         "URLSessionTask failed with error: "},
        {server.baseURL(), false, ClientError::Kind::sessionTaskFailed,
         "URLSessionTask failed with error: "},
        {server.baseURL(), true, ClientError::Kind::downloadedFileMoveFailed,
         "Moving downloaded file from: file://"},
    };
    for (const auto& row : rows) {
        earlierArchive();
        removeBody = row.removeBody;
        // The clock runs on from row to row, so the time is measured from here and not from zero.
        const auto before = tasks.clock().now();
        const auto error = test_support::thrownResourceError([&] { download(row.base, "a.jar"); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), ResourceError::Case::failedDownloadLoaderModel);
        // Wrapped once: the download has no conversion step.
        const auto* retry = dynamic_cast<const ClientError*>(error->underlying().get());
        // The chain is unwrapped from outside in: the resource error holds the retry failure,
        // which in turn holds the error of the attempt. The ASSERT lines keep a failed cast from
        // being dereferenced.
        ASSERT_TRUE(retry);
        EXPECT_EQ(retry->kind(), ClientError::Kind::requestRetryFailed);
        const auto* attempt = dynamic_cast<const ClientError*>(retry->originalError().get());
        ASSERT_TRUE(attempt);
        EXPECT_EQ(attempt->kind(), row.kind);
        // Only the beginning is compared, because the remainder depends on the system's error text
        // or on the temporary path.
        EXPECT_TRUE(error->message().starts_with(
            "Не удалось проверить наличие новой версии лаунчера:\n\n" + kRetryFailed + row.text))
            << error->message();
        // Four attempts have three pauses of 5 seconds between them, and the failures themselves
        // take no virtual time: 3 × 5 = 15.
        EXPECT_EQ(tasks.clock().now() - before, seconds(15));
        EXPECT_EQ(readFile(jar), "earlier archive");
        EXPECT_TRUE(noTemporaryFiles());
    }
    // Four attempts each for the cut body and the failed move. The row with the closed port never
    // reaches this server.
    EXPECT_EQ(server.requests().size(), 8u);
}

// Stays silent for 59 seconds, one short of the limit that the next test reaches, and still
// succeeds at the first attempt. The manifest request would have given up after 5.
TEST_F(FileDownloadServiceTest, TheDownloadWaitsForDataLongerThanTheManifestRequest) {
    TestServer server([&server](const auto&, auto& res) {
        server.holdUntilReleased();
        res.set_content("slow archive", "application/java-archive");
    });
    // The download blocks its caller, so it runs on a thread of its own while the test moves the
    // clock.
    std::thread caller([&] { download(server.baseURL(), "a.jar"); });
    // The request has to be under way before the clock moves; otherwise the 59 seconds could pass
    // before its time-out starts to count.
    ASSERT_TRUE(server.waitForRequests(1));
    tasks.clock().advance(seconds(59));
    server.release();
    test_support::withinDeadline([&] { caller.join(); });
    EXPECT_EQ(readFile(jar), "slow archive");
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(FileDownloadServiceTest, ADownloadSilentForSixtySecondsTimesOutAndIsRetried) {
    std::atomic<int> attempts = 0;
    TestServer server([&](const auto&, auto& res) {
        // Only the first attempt is held back. The second one is answered at once, although the
        // first handler is still waiting.
        if (++attempts == 1) server.holdUntilReleased();
        res.set_content("second try", "application/java-archive");
    });
    std::thread caller([&] { download(server.baseURL(), "a.jar"); });
    ASSERT_TRUE(server.waitForRequests(1));
    // Exactly 60 seconds is enough to time out. The 5-second pause that follows needs no further
    // advance from here.
    tasks.clock().advance(seconds(60));
    test_support::withinDeadline([&] { caller.join(); });
    EXPECT_EQ(readFile(jar), "second try");
    EXPECT_EQ(tasks.clock().delays(), std::vector{seconds(5)});
    // The handler of the first attempt is still blocked; this lets it return before the server is
    // destroyed.
    server.release();
}

namespace {

// "abc" and its SHA-256.
const FileModel kABC("a.jar", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
                     3);

}  // namespace

// A plain rename puts a file over another file or a link but not over a folder, so the folder row
// needs the old content cleared first. The folder also has a child, which a non-recursive remove
// would refuse.
TEST_F(FileDownloadServiceTest, ACheckedBodyReplacesWhateverStandsAtTheDestination) {
    TestServer server(
        [](const auto&, auto& res) { res.set_content("abc", "application/java-archive"); });
    const fs::path outside = home.path() / "outside.jar";
    const std::function<void()> standing[] = {
        [&] { writeFile(jar, "earlier archive"); },
        [&] { fs::create_directories(jar / "folder"); },
        [&] {
            writeFile(outside, "not ours");
            fs::create_symlink(outside, jar);
        },
    };
    for (const auto& place : standing) {
        // remove_all deletes a symbolic link without following it, so the outside file survives
        // the clean-up and can be examined after the loop.
        fs::remove_all(home.dataFolder());
        fs::create_directories(home.dataFolder());
        place();
        download(server.baseURL(), "a.jar", kABC);
        // symlink_status does not follow links, so a link left in place would show up here even if
        // its target held the right bytes.
        EXPECT_EQ(fs::symlink_status(jar).type(), fs::file_type::regular);
        EXPECT_EQ(readFile(jar), "abc");
        EXPECT_TRUE(noTemporaryFiles());
    }
    // The link was replaced, never written through.
    EXPECT_EQ(readFile(outside), "not ours");
}

// A mismatch is final: one request, no pause, and the destination is neither changed nor created.
TEST_F(FileDownloadServiceTest, ARefusedBodyLeavesTheDestinationAsItWasWithoutARetry) {
    std::atomic<bool> endless = false;
    TestServer server([&](const auto&, auto& res) {
        if (!endless) {
            // Three bytes, as the entry says, so the length passes and only the digest can refuse
            // the body.
            res.set_content("abd", "application/java-archive");
            return;
        }
        // A body without end: refused once it is longer than the entry says, not written on.
        res.set_chunked_content_provider("application/java-archive",
                                         [](size_t, httplib::DataSink& sink) {
                                             // Continues for as long as writing succeeds. Once the
                                             // client drops the connection the write fails, and
                                             // its false result ends the response.
                                             return sink.write(std::string(4096, 'x').data(), 4096);
                                         });
    });
    const FileModel negative(kABC.path(), kABC.hash(), -1);
    const struct {
        // A reference, so the entries named in the rows have to outlive the array.
        const FileModel& entry;
        bool endless;
        bool earlier;
        const char* text;
    } rows[] = {
        {kABC, false, true, "expected SHA-256 digest"},
        {kABC, false, false, "expected SHA-256 digest"},
        {kABC, true, true, "expected 3 bytes, received more than that."},
        // No body is that long: the bound holds from the first byte.
        {negative, true, true, "expected -1 bytes, received more than that."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        fs::remove_all(home.dataFolder());
        if (row.earlier) earlierArchive();
        endless = row.endless;
        const size_t before = server.requests().size();
        const auto error = test_support::thrownResourceError(
            [&] { download(server.baseURL(), "a.jar", row.entry); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), ResourceError::Case::failedDownloadLoaderModel);
        // The check's message follows the heading directly, with no retry text in between, which
        // shows that the refusal was not wrapped as a failed retry.
        EXPECT_TRUE(
            error->message().starts_with("Не удалось проверить наличие новой версии "
                                         "лаунчера:\n\nThe downloaded launcher archive "
                                         "does not match the manifest entry: "))
            << error->message();
        EXPECT_NE(error->message().find(row.text), std::string::npos) << error->message();
        EXPECT_EQ(server.requests().size(), before + 1);
        EXPECT_TRUE(tasks.clock().delays().empty());
        if (row.earlier) {
            EXPECT_EQ(readFile(jar), "earlier archive");
        } else {
            // Asking for the link status makes even a dangling link count as something left
            // behind.
            EXPECT_FALSE(fs::exists(fs::symlink_status(jar)));
        }
        EXPECT_TRUE(noTemporaryFiles());
    }
}

TEST_F(FileDownloadServiceTest, EachAttemptsBodyIsCheckedOnItsOwn) {
    // Attempts cut short after part of the body, then one that delivers all of it: the check
    // starts again with each attempt, so the bytes of a cut one count for nothing.
    const struct {
        std::vector<std::string> cut;  // what each attempt before the last delivers
        std::string last;
        const char* refusal;  // none: the last body passes
    } rows[] = {
        {{"ab"}, "abc", nullptr},
        {{"a", "ab", ""}, "abc", nullptr},
        // Refused for what it holds itself, never for the length of the attempts together.
        {{"ab"}, "abd", "expected SHA-256 digest"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.last + " after " + std::to_string(row.cut.size()));
        std::atomic<size_t> attempt = 0;
        TestServer server([&](const auto&, auto& res) {
            // Requests are numbered from zero, so the index equals the number of cut attempts
            // exactly when the last body is due. With three cut ones, that is index 3, the fourth
            // attempt and the last that the client makes.
            const size_t index = attempt++;
            if (index == row.cut.size()) {
                res.set_content(row.last, "application/java-archive");
                return;
            }
            // Copied into the provider, which httplib calls after this handler has returned and
            // its locals are gone.
            const std::string part = row.cut[index];
            res.set_content_provider(3, "application/java-archive",
                                     [part](size_t, size_t, httplib::DataSink& sink) {
                                         if (!part.empty()) sink.write(part.data(), part.size());
                                         return false;
                                     });
        });
        earlierArchive();
        const auto delays = tasks.clock().delays().size();
        if (row.refusal) {
            const auto error = test_support::thrownResourceError(
                [&] { download(server.baseURL(), "a.jar", kABC); });
            ASSERT_TRUE(error);
            // Were the attempts added up, "ab" and "abd" would make 5 bytes and the refusal would
            // speak of the length instead of the digest.
            EXPECT_NE(error->message().find(row.refusal), std::string::npos) << error->message();
            EXPECT_EQ(readFile(jar), "earlier archive");
        } else {
            download(server.baseURL(), "a.jar", kABC);
            EXPECT_EQ(readFile(jar), "abc");
        }
        EXPECT_EQ(server.requests().size(), row.cut.size() + 1);
        // One pause for each cut attempt; the body that is refused in the third row adds none.
        EXPECT_EQ(tasks.clock().delays().size() - delays, row.cut.size());
        EXPECT_TRUE(noTemporaryFiles());
    }
}
