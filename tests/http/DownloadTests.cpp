/*
 * Runs downloads against a local test server and checks what is left on disk and which error is
 * reported. A body is first received in a temporary file in the download folder, then the callback
 * names the destination and the file is moved there. The failure tests break one step of that
 * path, such as the transfer, the disk, the lock, the move or a callback, and expect an earlier
 * file at the destination to survive. The clean-up of abandoned temporary files relies on flock to
 * tell a file in use from one left behind, so several tests hold or fake such locks.
 */
#include "platform/http/DownloadRequest.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>

#include "platform/foundation/FileManager.hpp"
#include "platform/http/Session.hpp"
#include "tests/http/Requests.hpp"
#include "tests/support/FailingFlock.hpp"
#include "tests/support/Fixtures.hpp"
#include "tests/support/Mounts.hpp"
#include "tests/support/TestServer.hpp"
#include "tests/support/VirtualScheduler.hpp"

namespace fs = std::filesystem;
using http_tests::description;
using http_tests::fetch;
using http_tests::temporaryDownloads;
using http_tests::waitFor;
using platform::http::ClientError;
using platform::http::DownloadDestination;
using platform::http::DownloadOptions;
using platform::http::HTTPMethod;
using platform::http::HTTPResponse;
using platform::http::Session;
using platform::http::TemporaryFile;
using platform::tasks::seconds;
using test_support::readFile;
using test_support::TestServer;
using test_support::writeFile;

namespace {

// The permissive choice, used where a test is about something other than the options.
constexpr DownloadOptions kBoth{.replaceExistingFile = true, .createIntermediateDirectories = true};

// Gives each test its own directory and a default destination inside it. The folder is only a path
// at first: a test that needs an earlier file there creates the folder itself, or mounts a disk on
// it.
class DownloadTest : public ::testing::Test {
protected:
    test_support::ScopedTasks tasks;
    test_support::TempDir place;
    // Built from the member above, as target is from this one. Members are initialised in the
    // order they are declared, so these three lines must keep theirs.
    fs::path folder = place.path() / "data";
    fs::path target = folder / "Tolvera.jar";

    platform::http::DownloadResponse download(const std::string& address,
                                              DownloadOptions options = kBoth,
                                              fs::path destination = {}) {
        // A default argument cannot name a member of the object, so an empty path stands for
        // target.
        if (destination.empty()) destination = target;
        // The callback copies the destination and the options, so it holds no reference to the
        // locals of this call.
        return fetch(
            Session::shared().download(address, HTTPMethod::get, std::nullopt, nullptr, nullptr,
                                       folder, [=](const fs::path&, const HTTPResponse&) {
                                           return DownloadDestination{destination, options};
                                       }));
    }

    std::vector<fs::path> temporaryFiles() const { return temporaryDownloads(folder); }
};

// Gives null both for no error and for an error of another type, so one ASSERT_TRUE on the result
// covers both before kind() is called.
const ClientError* clientError(const platform::ErrorPtr& error) {
    return dynamic_cast<const ClientError*>(error.get());
}

}  // namespace

TEST_F(DownloadTest, TheBodyOfAnyStatusGoesThroughATemporaryFileToTheDestination) {
    // A 404 page is still a complete body. The download therefore ends without an error and saves
    // the page; the status is only passed on to the callback.
    TestServer server([](const auto&, auto& res) {
        res.status = 404;
        res.set_content("<html>missing</html>", "text/html");
    });
    // Both are filled in by the callback and read once fetch has returned. An empty seen
    // afterwards would mean that the callback was never asked.
    fs::path offered;
    std::optional<HTTPResponse> seen;
    const auto response = fetch(Session::shared().download(
        server.baseURL() + "/a.jar", HTTPMethod::get, std::nullopt, nullptr, nullptr, folder,
        [&](const fs::path& temporaryURL, const HTTPResponse& answer) {
            offered = temporaryURL;
            seen = answer;
            // The body is complete before the destination is asked for.
            EXPECT_EQ(readFile(temporaryURL), "<html>missing</html>");
            return DownloadDestination{target, kBoth};
        }));
    EXPECT_EQ(response.error, nullptr) << description(response.error);
    EXPECT_EQ(response.fileURL, target);
    EXPECT_EQ(readFile(target), "<html>missing</html>");
    // Beside the destination, so that putting it in place is one rename.
    EXPECT_EQ(offered.parent_path(), folder);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->statusCode, 404);
    EXPECT_EQ(seen->headers.value("Content-Type"), "text/html");
    EXPECT_TRUE(temporaryFiles().empty());
}

TEST_F(DownloadTest, TheOptionsDecideAboutAnExistingFileAndMissingFolders) {
    TestServer server(
        [](const auto&, auto& res) { res.set_content("new", "application/java-archive"); });
    // In the third row the earlier file may not be replaced, so “old” stays and the move fails. In
    // the fourth the folder “deeper” is missing and may not be made, so the move fails and nothing
    // appears there.
    const struct {
        bool earlierFile;
        DownloadOptions options;
        const char* expected;  // the destination's content afterwards; none: no folder
        bool fails;
    } rows[] = {
        {true, kBoth, "new", false},
        {false, kBoth, "new", false},
        {true, {.replaceExistingFile = false, .createIntermediateDirectories = true}, "old", true},
        {false,
         {.replaceExistingFile = true, .createIntermediateDirectories = false},
         nullptr,
         true},
    };
    // The body arrives in the folder, which is made for it; the option is about the folders
    // between it and the destination.
    const fs::path deeper = folder / "deeper" / "Tolvera.jar";
    for (const auto& row : rows) {
        // Each row starts without the folder, so no file or directory of the row before can decide
        // its result.
        fs::remove_all(folder);
        if (row.earlierFile) {
            fs::create_directories(deeper.parent_path());
            writeFile(deeper, "old");
        }
        const auto response = download(server.baseURL() + "/a.jar", row.options, deeper);
        if (row.fails) {
            ASSERT_TRUE(clientError(response.error)) << row.expected;
            EXPECT_EQ(clientError(response.error)->kind(),
                      ClientError::Kind::downloadedFileMoveFailed);
            EXPECT_EQ(response.fileURL, std::nullopt);
        } else {
            EXPECT_EQ(response.error, nullptr) << description(response.error);
        }
        if (row.expected) {
            EXPECT_EQ(readFile(deeper), row.expected);
        } else {
            // The parent of the destination is checked, not folder itself, because folder exists
            // by now in any case: the body was received there.
            EXPECT_FALSE(fs::exists(deeper.parent_path()));
        }
        EXPECT_TRUE(temporaryFiles().empty());
    }
}

TEST_F(DownloadTest, AFailedMoveLeavesTheEarlierFileAndNoTemporaryFile) {
    // The received body vanishes before it can be moved.
    TestServer server([this](const auto&, auto& res) {
        // The temporary file already exists when the request reaches the server. Removing its name
        // does not disturb a descriptor that is open on it, so the body can still be written, and
        // the fault shows only at the rename.
        for (const fs::path& file : temporaryFiles()) fs::remove(file);
        res.set_content("new", "application/java-archive");
    });
    fs::create_directories(target.parent_path());
    writeFile(target, "old");
    fs::path offered;
    const auto response = fetch(Session::shared().download(
        server.baseURL() + "/a.jar", HTTPMethod::get, std::nullopt, nullptr, nullptr, folder,
        [&](const fs::path& temporaryURL, const HTTPResponse&) {
            offered = temporaryURL;
            return DownloadDestination{target, kBoth};
        }));
    // The inner text quotes plain paths, while the outer one below gives the same two paths as
    // file URLs.
    const std::string system = "Could not move " + platform::quoted(offered) + " to " +
                               platform::quoted(target) + ": No such file or directory";
    EXPECT_EQ(description(response.error),
              "Moving downloaded file from: " + platform::http::fileURLText(offered) +
                  " to: " + platform::http::fileURLText(target) + " failed with error: " + system);
    EXPECT_EQ(readFile(target), "old");
    EXPECT_TRUE(temporaryFiles().empty());
}

TEST_F(DownloadTest, ABrokenTransferLeavesTheEarlierFileAndNoTemporaryFile) {
    TestServer server([](const auto&, auto& res) {
        // The answer promises 1000 bytes, but the provider writes 500 and then returns false,
        // which breaks off the connection. The client can tell from the length that the body is
        // incomplete.
        res.set_content_provider(1000, "application/java-archive",
                                 [](size_t, size_t, httplib::DataSink& sink) {
                                     sink.write(std::string(500, 'x').data(), 500);
                                     return false;
                                 });
    });
    fs::create_directories(target.parent_path());
    writeFile(target, "old");
    const auto response = download(server.baseURL() + "/a.jar");
    ASSERT_TRUE(clientError(response.error));
    // This kind shows that the failure came from the transfer, before any move was tried, which is
    // why the earlier file is untouched.
    EXPECT_EQ(clientError(response.error)->kind(), ClientError::Kind::sessionTaskFailed);
    EXPECT_EQ(readFile(target), "old");
    EXPECT_TRUE(temporaryFiles().empty());
}

TEST_F(DownloadTest, FilesLeftByEndedProcessesAreRemovedAndThoseInUseKept) {
    fs::create_directories(folder);
    const fs::path abandoned = folder / ".download-AAAAAA";
    const fs::path inUse = folder / ".download-BBBBBB";
    // Lacks the leading dot of the temporary names, so the clean-up must pass it by even though
    // nobody holds it.
    const fs::path other = folder / "download-notes";
    for (const fs::path& file : {abandoned, inUse, other}) writeFile(file, "partial");
    // A flock lock belongs to the open file description, not to the process. A lock held through
    // this descriptor therefore blocks the clean-up's own attempt, although both run in one
    // process.
    const int holder = ::open(inUse.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    // A link by that name is removed as a link; what it leads to stays.
    const fs::path outside = place.path() / "outside";
    writeFile(outside, "kept");
    fs::create_symlink(outside, folder / ".download-CCCCCC");

    TemporaryFile::removeAbandoned(folder);
    EXPECT_FALSE(fs::exists(abandoned));
    EXPECT_TRUE(fs::exists(inUse));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_EQ(readFile(outside), "kept");
    ::close(holder);
}

TEST_F(DownloadTest, AnAttemptThatReceivesTooLittleInAMinuteFails) {
    // A few bytes, then silence: less than a kibibyte in the minute.
    TestServer server([&server](const auto&, auto& res) {
        res.set_chunked_content_provider("application/java-archive",
                                         [&server](size_t offset, httplib::DataSink& sink) {
                                             // The first call has offset 0 and sends two bytes.
                                             // The next one blocks here, so the connection stays
                                             // open but silent.
                                             if (offset > 0) server.holdUntilReleased();
                                             return sink.write("ab", 2);
                                         });
    });
    // The test has to move the clock while the request is running, so it starts the request with a
    // continuation and waits for the result later, instead of calling fetch.
    const platform::tasks::Continuation<platform::http::DownloadResponse> done;
    Session::shared()
        .download(server.baseURL() + "/a.jar", HTTPMethod::get, std::nullopt, nullptr, nullptr,
                  folder,
                  [this](const fs::path&, const HTTPResponse&) {
                      return DownloadDestination{target, kBoth};
                  })
        ->response(tasks.mainQueue(), [done](auto response) { done.resume(response); });
    // The clock may move only once the request has arrived. Otherwise the minute could pass before
    // the transfer had begun.
    ASSERT_TRUE(server.waitForRequests(1));
    // This is the clock of the test's scheduler, so no real minute goes by. Two bytes received in
    // 60 seconds are below the limit of 1024.
    tasks.clock().advance(seconds(60));
    EXPECT_EQ(description(waitFor(done).error),
              "URLSessionTask failed with error: The transfer received less than 1024 bytes in 60 "
              "seconds.");
    EXPECT_TRUE(temporaryFiles().empty());
    // The handler is still held at this point and has to be let go so that it can return.
    server.release();
}

TEST_F(DownloadTest, AFullDiskSaysSoAndLeavesTheEarlierFile) {
    const test_support::ScopedSmallDisk disk(folder);
    // Mounting usually needs rights that the machine running the tests may not grant, so the test
    // is skipped there rather than failed.
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small file system here";
    writeFile(target, "old");
    // Three mebibytes, 3,145,728 bytes. The body has to be larger than the space on the mounted
    // disk, or the write would succeed.
    const std::string body(3 << 20, 'x');
    TestServer server(
        [&](const auto&, auto& res) { res.set_content(body, "application/java-archive"); });
    const auto response = download(server.baseURL() + "/a.jar");
    const std::string text = description(response.error);
    EXPECT_TRUE(text.starts_with("URLSessionTask failed with error: Could not write the file"))
        << text;
    EXPECT_TRUE(text.ends_with(": No space left on device")) << text;
    // The earlier file lies on the same full disk, yet it keeps its content because the write that
    // failed went to the temporary file.
    EXPECT_EQ(readFile(target), "old");
    EXPECT_TRUE(temporaryFiles().empty());
}

TEST_F(DownloadTest, WithoutFileLocksTheDownloadGoesOnAndLeavesNoFileBehind) {
    TestServer server(
        [](const auto&, auto& res) { res.set_content("new", "application/java-archive"); });
    // Some file systems have no locks (ENOLCK), others do not offer flock (EOPNOTSUPP).
    for (const int error : {ENOLCK, EOPNOTSUPP}) {
        SCOPED_TRACE(error);
        // Lasts for one pass of the loop, so both the download and the clean-up below meet the
        // same error.
        const test_support::ScopedFailingFlock failing(error);
        fs::remove_all(folder);
        const auto response = download(server.baseURL() + "/a.jar");
        EXPECT_EQ(response.error, nullptr) << description(response.error);
        EXPECT_EQ(readFile(target), "new");
        EXPECT_TRUE(temporaryFiles().empty());
        // A clean-up that cannot lock cannot tell a file in use from one left behind: it keeps
        // it, so that another start's download is never taken from under it.
        const fs::path left = folder / ".download-AAAAAA";
        writeFile(left, "partial");
        TemporaryFile::removeAbandoned(folder);
        EXPECT_TRUE(fs::exists(left));
    }
}

TEST_F(DownloadTest, WhenEveryNewFileIsHeldByAnotherCleanUpTheDownloadFailsAtOnce) {
    TestServer server(
        [](const auto&, auto& res) { res.set_content("new", "application/java-archive"); });
    fs::create_directories(folder);
    writeFile(target, "old");
    {
        // As if the clean-up of another start held each new file.
        const test_support::ScopedFailingFlock taken(EWOULDBLOCK);
        const auto response = download(server.baseURL() + "/a.jar");
        EXPECT_EQ(description(response.error),
                  "URLSessionTask failed with error: Could not keep a new file in " +
                      platform::quoted(folder) + ": " +
                      std::make_error_code(std::errc::resource_unavailable_try_again).message());
        EXPECT_EQ(response.fileURL, std::nullopt);
        // Files of failed tries may stay behind, but the limit of eight shows that the download
        // does not go on making new ones without end.
        EXPECT_LE(temporaryFiles().size(), 8u);
    }
    EXPECT_EQ(readFile(target), "old");
    // Nobody holds the files it left: a clean-up takes them.
    TemporaryFile::removeAbandoned(folder);
    EXPECT_TRUE(temporaryFiles().empty());
}

namespace {

// Throws from the callback it is told to, as a faulty caller would.
struct Fault {
    // The first value stands for the callback that names the destination. The other three stand
    // for the methods of the check below.
    enum Where { destination, restart, take, verdict } where;
    // A function rather than a stored exception, so that each row can throw a value of its own
    // type, even a plain int.
    std::function<void()> raise;
};

// Accepts any body, since a null error means no objection, and throws only at the point that the
// fault names. With Fault::destination it never throws, so it can be attached in every row.
class FaultyCheck final : public platform::http::BodyCheck {
public:
    explicit FaultyCheck(const Fault& fault) : fault_(fault) {}

    void restart() override { at(Fault::restart); }
    platform::ErrorPtr take(std::string_view) override {
        // Reached from inside libcurl, which is C code. An exception must be caught before it
        // would unwind through the library's frames.
        at(Fault::take);
        return nullptr;
    }
    platform::ErrorPtr verdict() override {
        at(Fault::verdict);
        return nullptr;
    }

private:
    void at(Fault::Where where) const {
        if (fault_.where == where) fault_.raise();
    }

    const Fault fault_;
};

}  // namespace

TEST_F(DownloadTest, AnExceptionInACallbackEndsTheRequestWithAnErrorAndNoRetry) {
    TestServer server(
        [](const auto&, auto& res) { res.set_content("new", "application/java-archive"); });
    const auto error = std::make_shared<platform::BasicError>("Test", 3, "raised");
    // The text depends on what was thrown: a standard exception is quoted by its message, an int
    // has none to show, and an error passed to platform::raise comes back with its own
    // description, unwrapped.
    const struct {
        Fault fault;
        // False only for restart, which runs before anything goes out, so the server sees no
        // request in that row.
        bool sent;
        std::string text;
    } rows[] = {
        {{Fault::destination, [] { throw std::runtime_error("no destination"); }},
         true,
         "The request ended with an exception “no destination”."},
        {{Fault::restart, [] { throw 7; }},
         false,
         "The request ended with an exception of an unknown type."},
        // Inside libcurl's own callback.
        {{Fault::take, [] { throw 7; }},
         true,
         "The request ended with an exception of an unknown type."},
        {{Fault::take, [] { throw std::length_error("too long"); }},
         true,
         "The request ended with an exception “too long”."},
        {{Fault::verdict, [&] { platform::raise(error); }}, true, "raised"},
    };
    fs::create_directories(folder);
    writeFile(target, "old");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        // One server serves all rows and its list of requests keeps growing, so each row counts
        // from here. A sent row must add exactly one; a retry would add a second.
        const size_t before = server.requests().size();
        // A retry would meet the same fault again.
        const auto interceptor = std::make_shared<http_tests::ScriptedInterceptor>(
            [](std::int64_t) { return platform::http::RetryResult::retry(); });
        const auto request = Session::shared().download(
            server.baseURL() + "/a.jar", HTTPMethod::get, std::nullopt, interceptor, nullptr,
            folder, [&](const fs::path&, const HTTPResponse&) {
                if (row.fault.where == Fault::destination) row.fault.raise();
                return DownloadDestination{target, kBoth};
            });
        // Attached before fetch is called, so that a fault in restart is met as well.
        request->check(std::make_shared<FaultyCheck>(row.fault));
        const auto response = fetch(request);
        EXPECT_EQ(description(response.error), row.text);
        EXPECT_EQ(response.fileURL, std::nullopt);
        // The interceptor would agree to every retry, so the empty list shows that it was not even
        // asked.
        EXPECT_TRUE(interceptor->counts().empty());
        EXPECT_EQ(server.requests().size(), before + (row.sent ? 1 : 0));
        // Holds even where the fault comes late, as in verdict or the destination callback: the
        // new body had arrived but was not yet moved into place.
        EXPECT_EQ(readFile(target), "old");
        EXPECT_TRUE(temporaryFiles().empty());
    }
}
