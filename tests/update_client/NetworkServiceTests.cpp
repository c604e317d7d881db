/*
 * Requests the manifest from a local test server and checks the address, the headers, the decoding
 * and the retries. A helper builds a service for each call and waits for its result, while the
 * fixture's virtual clock records the pauses, so time-outs and retries cost no real time. An
 * attempt that fails for its status, connection, time-out or content is repeated up to three
 * times, 5 seconds apart. What finally comes out is the client's own error, whose text shows how
 * often it was wrapped.
 */
#include "update_client/NetworkService.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/http/ClientError.hpp"
#include "tests/support/Deadline.hpp"
#include "tests/support/TestServer.hpp"
#include "tests/support/Thrown.hpp"
#include "tests/support/VirtualScheduler.hpp"
#include "update_client/LoaderModel.hpp"

using platform::http::ClientError;
using platform::tasks::seconds;
using test_support::TestServer;
using update_client::LoaderModel;
using update_client::NetworkService;

namespace {

// One valid entry, sent also with failing statuses so that the body cannot be the cause of the
// failure.
constexpr const char* kManifest =
    R"({"files":[{"path":"files/Tolvera.jar","hash":"abc","size":12}]})";
// The generic description of timeoutRequest, which the retry-failure texts show.
const std::string kTimeout =
    "The operation couldn’t be completed. (Tolvera_Duder.ResourceError error 5.)";
// Stands once in the text for each wrapping, so the expected descriptions below repeat it where an
// error was wrapped twice.
const std::string kRetryFailed =
    "Request retry failed with retry error: " + kTimeout + ", original error: ";

// Each test gets a new fixture and with it a clock at zero and no recorded pauses, which lets some
// tests compare absolute times.
class NetworkServiceTest : public ::testing::Test {
protected:
    test_support::ScopedTasks tasks;
};

// The manifest, asked for as the update decision does and waited for within the test's deadline.
LoaderModel manifestFrom(const std::string& base,
                         const std::optional<std::string>& endpoint = std::nullopt) {
    // An absent endpoint is handed on as absent, not as an empty text: the service treats the two
    // differently.
    return test_support::withinDeadline(
        [&] { return NetworkService(base).request<LoaderModel>(endpoint); });
}

// When the attempts start, counted from the first: three pauses of 5 seconds, with failures that
// take no virtual time themselves.
const std::vector<platform::tasks::Scheduler::Duration> kFourAttempts = {seconds(0), seconds(5),
                                                                         seconds(10), seconds(15)};

}  // namespace

// Without an endpoint the service asks for its own manifest address. An empty one is still joined
// and asks for the root, and a leading slash is kept, giving two.
TEST_F(NetworkServiceTest, TheAddressIsTheBaseAddressAndTheEndpointJoinedAsPlainText) {
    TestServer server(
        [](const auto&, auto& res) { res.set_content(kManifest, "application/json"); });
    const struct {
        std::optional<std::string> endpoint;
        const char* target;
    } rows[] = {
        {std::nullopt, "/loaderv3.php?os=macos"},
        {"x", "/x"},
        {"/files/a.jar", "//files/a.jar"},
        {"", "/"},
    };
    for (const auto& row : rows) manifestFrom(server.baseURL(), row.endpoint);
    const auto requests = server.requests();
    // Stops here on a wrong count, as a retry would shift the requests against the rows they are
    // compared with.
    ASSERT_EQ(requests.size(), std::size(rows));
    for (size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].method, "GET");
        EXPECT_EQ(requests[i].target, rows[i].target);
    }
}

// The accepted encodings are fixed text. The language and the user agent are compared with what
// the shared session holds, so the test does not depend on their exact values.
TEST_F(NetworkServiceTest, EveryRequestCarriesTheDefaultHeaders) {
    TestServer server(
        [](const auto&, auto& res) { res.set_content(kManifest, "application/json"); });
    manifestFrom(server.baseURL());
    const auto& defaults = platform::http::Session::shared().defaultHeaders();
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ(request.header("Accept-Encoding"), "br;q=1.0, gzip;q=0.9, deflate;q=0.8");
    EXPECT_EQ(request.header("Accept-Language"), defaults.value("Accept-Language"));
    EXPECT_EQ(request.header("User-Agent"), defaults.value("User-Agent"));
}

// Only the body decides: a manifest labelled as HTML is read, an empty list is valid, and unknown
// members are ignored.
TEST_F(NetworkServiceTest, AManifestIsReadWhateverItsContentTypeAndExtraMembers) {
    std::string body;
    std::string type;
    // The handler reads body and type by reference. The test changes them only between requests,
    // while no handler is using them.
    TestServer server([&](const auto&, auto& res) { res.set_content(body, type.c_str()); });
    const struct {
        const char* type;
        std::string body;
        size_t entries;
    } rows[] = {
        {"text/html", kManifest, 1},
        {"application/json", R"({"files":[]})", 0},
        {"application/json",
         R"({"version":7,"files":[{"path":"p","hash":"h","size":1,"note":null},)"
         R"({"path":"q","hash":"i","size":2}]})",
         2},
    };
    for (const auto& row : rows) {
        body = row.body;
        type = row.type;
        const LoaderModel manifest = manifestFrom(server.baseURL());
        EXPECT_EQ(manifest.files().size(), row.entries) << row.body;
    }
    EXPECT_EQ(server.requests().size(), std::size(rows));
    // One more request after the count above, answered with the body of the last row, to show that
    // the unknown "note" did not disturb the entry.
    const LoaderModel manifest = manifestFrom(server.baseURL());
    EXPECT_EQ(manifest.files()[0], update_client::FileModel("p", "h", 1));
}

// The number of wrappings tells where an attempt failed: twice for a bad status, found before the
// conversion, and once for an empty or undecodable body, found in it.
TEST_F(NetworkServiceTest, AFailureAtEveryAttemptEndsInTheRetryFailureErrorAfterFourAttempts) {
    std::atomic<int> status = 200;
    std::string body;
    TestServer server([&](const auto&, auto& res) {
        res.status = status;
        // An empty body is not set at all, so the response arrives without content. With 204 and
        // with 200 this leads to different errors.
        if (!body.empty()) res.set_content(body, "application/json");
    });
    // Takes the decoder's wording from a direct read of the same text, so this test checks how it
    // is embedded and not how it is phrased.
    const auto refusal =
        test_support::thrownError([] { platform::decodeJSON<LoaderModel>("<html>"); });
    ASSERT_TRUE(refusal);
    const std::string decoder = refusal->localizedDescription();
    // Failures before the conversion come back wrapped twice, those in it once.
    const struct {
        int status;
        std::string body;
        std::string description;
    } rows[] = {
        {404, kManifest,
         kRetryFailed + kRetryFailed + "Response status code was unacceptable: 404."},
        {500, kManifest,
         kRetryFailed + kRetryFailed + "Response status code was unacceptable: 500."},
        {204, "",
         kRetryFailed + "Empty response could not be serialized to type: LoaderModel. Use "
                        "Empty as the expected type for such responses."},
        {200, "",
         kRetryFailed + "Response could not be serialized, input data was nil or zero length."},
        {200, "<html>",
         kRetryFailed + "Response could not be decoded because of error:\n" + decoder},
    };
    // The server and the clock serve all rows, so each row looks only at the requests after this
    // index: the first at 0 to 3, the second at 4 to 7.
    size_t seen = 0;
    for (const auto& row : rows) {
        status = row.status;
        body = row.body;
        const auto delaysBefore = tasks.clock().delays().size();
        const auto error = test_support::thrownError([&] { manifestFrom(server.baseURL()); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->localizedDescription(), row.description);
        const auto* client = dynamic_cast<const ClientError*>(error.get());
        ASSERT_TRUE(client) << "not the client's own error";
        EXPECT_EQ(client->kind(), ClientError::Kind::requestRetryFailed);

        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), seen + 4) << row.status;
        for (size_t i = 0; i < 4; ++i) {
            // Measured from the first request of the row, because the clock keeps the time that
            // earlier rows used.
            EXPECT_EQ(requests[seen + i].at - requests[seen].at, kFourAttempts[i]);
        }
        // Three pauses for four attempts: none follows the last failure.
        EXPECT_EQ(tasks.clock().delays().size() - delaysBefore, 3u);
        seen = requests.size();
    }
}

// The first two requests get a 500 and the third the manifest. The caller sees only the success,
// and the two pauses are the sole trace of the failures.
TEST_F(NetworkServiceTest, ASuccessAtTheThirdAttemptHidesTheEarlierFailures) {
    std::atomic<int> attempts = 0;
    TestServer server([&](const auto&, auto& res) {
        if (++attempts < 3) {
            res.status = 500;
        } else {
            res.set_content(kManifest, "application/json");
        }
    });
    const LoaderModel manifest = manifestFrom(server.baseURL());
    ASSERT_EQ(manifest.files().size(), 1u);
    EXPECT_EQ(manifest.files()[0].path(), "files/Tolvera.jar");
    EXPECT_EQ(server.requests().size(), 3u);
    EXPECT_EQ(tasks.clock().delays(), (std::vector{seconds(5), seconds(5)}));
}

TEST_F(NetworkServiceTest, WithoutANetworkTheErrorComesFifteenSecondsAfterTheStart) {
    const std::string base = "http://127.0.0.1:" + std::to_string(test_support::closedPort());
    const auto error = test_support::thrownError([&] { manifestFrom(base); });
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->localizedDescription().starts_with(kRetryFailed + kRetryFailed +
                                                          "URLSessionTask failed with error: "))
        << error->localizedDescription();
    // A refused connection uses no virtual time, so only the three pauses count: 3 × 5 = 15.
    EXPECT_EQ(tasks.clock().now(), seconds(15));

    // An address that does not parse sends nothing and is retried all the same.
    const auto invalid = test_support::thrownError([&] { manifestFrom(base, "a b"); });
    ASSERT_TRUE(invalid);
    EXPECT_EQ(invalid->localizedDescription(),
              kRetryFailed + kRetryFailed + "URL is not valid: " + base + "/a b");
    // Three pauses from the refused connections and three from the invalid address.
    EXPECT_EQ(tasks.clock().delays().size(), 6u);
}

TEST_F(NetworkServiceTest, AServerSilentForFiveSecondsFailsEachAttemptWithATimeOut) {
    TestServer server([&server](const auto&, auto&) { server.holdUntilReleased(); });
    // Written by the calling thread and read only after the join, so it needs no lock.
    platform::ErrorPtr error;
    std::thread caller(
        [&] { error = test_support::thrownError([&] { manifestFrom(server.baseURL()); }); });
    // Waits for the request before moving the clock, so the time-out counts against the attempt it
    // is meant for. The pause before the next attempt passes without an advance from here.
    for (size_t attempt = 1; attempt <= 4; ++attempt) {
        ASSERT_TRUE(server.waitForRequests(attempt));
        tasks.clock().advance(seconds(NetworkService::requestTimeout));
    }
    test_support::withinDeadline([&] { caller.join(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(
        error->localizedDescription(),
        kRetryFailed + kRetryFailed + "URLSessionTask failed with error: The request timed out.");
    // Four time-outs of 5 seconds and three pauses of 5 seconds.
    EXPECT_EQ(tasks.clock().now(), seconds(35));
}

// Answers 4.9 seconds after the request, just inside the limit that the silent server above
// exceeds.
TEST_F(NetworkServiceTest, AnAnswerWithinFiveSecondsIsTaken) {
    TestServer server([&server](const auto&, auto& res) {
        server.holdUntilReleased();
        res.set_content(kManifest, "application/json");
    });
    std::optional<LoaderModel> manifest;
    std::thread caller([&] { manifest = manifestFrom(server.baseURL()); });
    // Without this wait the clock could move before the request exists, and the test would pass
    // without trying the limit.
    ASSERT_TRUE(server.waitForRequests(1));
    tasks.clock().advance(seconds(4.9));
    server.release();
    test_support::withinDeadline([&] { caller.join(); });
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->files().size(), 1u);
    // A single request shows that the late answer was taken from the first attempt and not from a
    // retry.
    EXPECT_EQ(server.requests().size(), 1u);
}
