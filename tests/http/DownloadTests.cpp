#include "platform/http/DownloadRequest.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/foundation/FileManager.hpp"
#include "platform/http/Session.hpp"
#include "tests/http/Requests.hpp"
#include "tests/support/Fixtures.hpp"
#include "tests/support/ScopedEnvironment.hpp"
#include "tests/support/TestServer.hpp"
#include "tests/support/VirtualScheduler.hpp"

namespace fs = std::filesystem;
using http_tests::description;
using http_tests::fetch;
using platform::http::ClientError;
using platform::http::DownloadDestination;
using platform::http::DownloadOptions;
using platform::http::HTTPMethod;
using platform::http::HTTPResponse;
using platform::http::Session;
using platform::http::TemporaryFile;
using test_support::readFile;
using test_support::TestServer;
using test_support::writeFile;

namespace {

constexpr DownloadOptions kBoth{.replaceExistingFile = true, .createIntermediateDirectories = true};

// Each test has a temporary folder of its own, so that tests running side by side never see each
// other's downloads.
class DownloadTest : public ::testing::Test {
protected:
    test_support::ScopedTasks tasks;
    test_support::TempDir temporary;
    test_support::ScopedEnvironment environment{{"TMPDIR", temporary.path().string()}};
    test_support::TempDir place;
    fs::path target = place.path() / "data" / "Tolvera.jar";

    platform::http::DownloadResponse download(const std::string& address,
                                              DownloadOptions options = kBoth,
                                              fs::path destination = {}) {
        if (destination.empty()) destination = target;
        return fetch(
            Session::shared().download(address, HTTPMethod::get, std::nullopt, nullptr, nullptr,
                                       [=](const fs::path&, const HTTPResponse&) {
                                           return DownloadDestination{destination, options};
                                       }));
    }

    std::vector<fs::path> temporaryFiles() const {
        std::vector<fs::path> files;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(TemporaryFile::folder(), ec)) {
            files.push_back(entry.path());
        }
        return files;
    }
};

const ClientError* clientError(const platform::ErrorPtr& error) {
    return dynamic_cast<const ClientError*>(error.get());
}

}  // namespace

TEST_F(DownloadTest, TheBodyOfAnyStatusGoesThroughATemporaryFileToTheDestination) {
    TestServer server([](const auto&, auto& res) {
        res.status = 404;
        res.set_content("<html>missing</html>", "text/html");
    });
    fs::path offered;
    std::optional<HTTPResponse> seen;
    const auto response = fetch(Session::shared().download(
        server.baseURL() + "/a.jar", HTTPMethod::get, std::nullopt, nullptr, nullptr,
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
    EXPECT_EQ(offered.parent_path(), TemporaryFile::folder());
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->statusCode, 404);
    EXPECT_EQ(seen->headers.value("Content-Type"), "text/html");
    EXPECT_TRUE(temporaryFiles().empty());
    // Only this user may look into the folder of temporary files.
    EXPECT_EQ(fs::status(TemporaryFile::folder()).permissions() & fs::perms::all,
              fs::perms::owner_all);
}

TEST_F(DownloadTest, TheOptionsDecideAboutAnExistingFileAndMissingFolders) {
    TestServer server(
        [](const auto&, auto& res) { res.set_content("new", "application/java-archive"); });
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
    for (const auto& row : rows) {
        fs::remove_all(target.parent_path());
        if (row.earlierFile) {
            fs::create_directories(target.parent_path());
            writeFile(target, "old");
        }
        const auto response = download(server.baseURL() + "/a.jar", row.options);
        if (row.fails) {
            ASSERT_TRUE(clientError(response.error)) << row.expected;
            EXPECT_EQ(clientError(response.error)->kind(),
                      ClientError::Kind::downloadedFileMoveFailed);
            EXPECT_EQ(response.fileURL, std::nullopt);
        } else {
            EXPECT_EQ(response.error, nullptr) << description(response.error);
        }
        if (row.expected) {
            EXPECT_EQ(readFile(target), row.expected);
        } else {
            EXPECT_FALSE(fs::exists(target.parent_path()));
        }
        EXPECT_TRUE(temporaryFiles().empty());
    }
}

TEST_F(DownloadTest, AFailedMoveLeavesTheEarlierFileAndNoTemporaryFile) {
    // The received body vanishes before it can be moved.
    TestServer server([this](const auto&, auto& res) {
        for (const fs::path& file : temporaryFiles()) fs::remove(file);
        res.set_content("new", "application/java-archive");
    });
    fs::create_directories(target.parent_path());
    writeFile(target, "old");
    fs::path offered;
    const auto response = fetch(Session::shared().download(
        server.baseURL() + "/a.jar", HTTPMethod::get, std::nullopt, nullptr, nullptr,
        [&](const fs::path& temporaryURL, const HTTPResponse&) {
            offered = temporaryURL;
            return DownloadDestination{target, kBoth};
        }));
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
    EXPECT_EQ(clientError(response.error)->kind(), ClientError::Kind::sessionTaskFailed);
    EXPECT_EQ(readFile(target), "old");
    EXPECT_TRUE(temporaryFiles().empty());
}

TEST_F(DownloadTest, OnAnotherFileSystemTheBodyIsCopiedBesideTheDestinationAndRenamed) {
    struct stat shm {
    }, here{};
    if (::stat("/dev/shm", &shm) != 0 || ::stat(place.path().c_str(), &here) != 0 ||
        shm.st_dev == here.st_dev) {
        GTEST_SKIP() << "no second file system at /dev/shm";
    }
    const fs::path elsewhere = fs::path("/dev/shm") / temporary.path().filename();
    fs::create_directories(elsewhere);
    const test_support::ScopedEnvironment onTmpfs{{"TMPDIR", elsewhere.string()}};
    TestServer server(
        [](const auto&, auto& res) { res.set_content("new", "application/java-archive"); });
    fs::create_directories(target.parent_path());
    writeFile(target, "old");

    const auto response = download(server.baseURL() + "/a.jar");
    EXPECT_EQ(response.error, nullptr) << description(response.error);
    EXPECT_EQ(readFile(target), "new");
    EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()),
              1);
    EXPECT_TRUE(temporaryFiles().empty());
    fs::remove_all(elsewhere);
}

TEST_F(DownloadTest, FilesLeftByEndedProcessesAreRemovedAndThoseInUseKept) {
    TestServer server(
        [](const auto&, auto& res) { res.set_content("new", "application/java-archive"); });
    fs::create_directories(TemporaryFile::folder());
    fs::permissions(TemporaryFile::folder(), fs::perms::owner_all);
    const fs::path abandoned = TemporaryFile::folder() / "download-1-0";
    const fs::path inUse = TemporaryFile::folder() / "download-2-0";
    writeFile(abandoned, "partial");
    writeFile(inUse, "partial");
    const int holder = ::open(inUse.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    const auto response = download(server.baseURL() + "/a.jar");
    EXPECT_EQ(response.error, nullptr) << description(response.error);
    EXPECT_EQ(temporaryFiles(), std::vector<fs::path>{inUse});
    ::close(holder);
}

TEST_F(DownloadTest, AFolderForTemporaryFilesThatOthersMayEnterIsRefused) {
    TestServer server(
        [](const auto&, auto& res) { res.set_content("new", "application/java-archive"); });
    fs::create_directories(TemporaryFile::folder());
    fs::permissions(TemporaryFile::folder(), fs::perms::all);
    const auto response = download(server.baseURL() + "/a.jar");
    ASSERT_TRUE(clientError(response.error));
    EXPECT_EQ(clientError(response.error)->kind(), ClientError::Kind::sessionTaskFailed);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(fs::exists(target));
}
