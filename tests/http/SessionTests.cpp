/*
 * Drives the shared session against test servers and checks the whole path of a request: default
 * headers, adaptation, transfer, validation, retry decisions, conversion and delivery on a queue.
 * Most tests script the server with a handler, fetch a Greeting and compare either its text or the
 * error's description. The handlers run beside the test, which changes their captured variables
 * between requests to script the next answer. Time-outs and retry pauses run on the virtual clock
 * of the fixture's tasks, so they take no real waiting; the limits of an attempt are also checked
 * directly with times passed by hand.
 */
#include "platform/http/Session.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "tests/http/Requests.hpp"
#include "tests/support/Fixtures.hpp"
#include "tests/support/ScopedEnvironment.hpp"
#include "tests/support/TestServer.hpp"
#include "tests/support/Thrown.hpp"
#include "tests/support/VirtualScheduler.hpp"

using http_tests::description;
using http_tests::fetch;
using http_tests::Greeting;
using http_tests::ScriptedInterceptor;
using http_tests::waitFor;
using platform::http::ClientError;
using platform::http::DataResponse;
using platform::http::HTTPHeaders;
using platform::http::HTTPMethod;
using platform::http::RetryResult;
using platform::http::Session;
using platform::http::URLRequest;
using platform::tasks::seconds;
using test_support::TestServer;

namespace {

// The member "other" is unknown to Greeting, so each successful decode also shows that extra
// members do no harm.
constexpr const char* kGreeting = R"({"text":"hello","other":1})";

// The session is shared by the process, so it carries over from one test to the next, while the
// tasks with their clock and main queue belong to one test.
class SessionTest : public ::testing::Test {
protected:
    test_support::ScopedTasks tasks;
    Session& session = Session::shared();
};

// Keeps a request to a single attempt, and its counts still show how often a decision was asked
// for.
std::shared_ptr<ScriptedInterceptor> never() {
    return std::make_shared<ScriptedInterceptor>(
        [](std::int64_t) { return RetryResult::doNotRetry(); });
}

// Null when the response holds a value, so a test asserts on the result before reading from it.
platform::ErrorPtr errorOf(const DataResponse<Greeting>& response) {
    const auto* error = std::get_if<platform::ErrorPtr>(&response.result);
    return error ? *error : nullptr;
}

// A null error gives null here as well. The pointer is borrowed, so the caller must keep the
// ErrorPtr while using it.
const ClientError* clientError(const platform::ErrorPtr& error) {
    return dynamic_cast<const ClientError*>(error.get());
}

// An error becomes text that no expected greeting equals, so a failed comparison prints the cause.
std::string textOf(const DataResponse<Greeting>& response) {
    const auto* value = std::get_if<Greeting>(&response.result);
    return value ? value->text : "(an error: " + description(response) + ")";
}

// Adds the validation before a response handler is attached and hands back the same request, so
// the call fits inside fetch.
std::shared_ptr<platform::http::DataRequest> validated(
    std::shared_ptr<platform::http::DataRequest> request) {
    request->validate();
    return request;
}

void answerGreeting(const httplib::Request&, httplib::Response& res) {
    res.set_content(kGreeting, "application/json");
}

}  // namespace

TEST_F(SessionTest, SendsTheDefaultHeadersUnlessTheRequestSetsItsOwn) {
    TestServer server(answerGreeting);
    // The language and agent depend on the machine and process, so they are compared with the
    // session's own defaults and not with fixed text.
    const auto& defaults = session.defaultHeaders();

    EXPECT_EQ(textOf(fetch<Greeting>(session.request(server.baseURL() + "/plain"))), "hello");
    EXPECT_EQ(textOf(fetch<Greeting>(session.request(
                  server.baseURL() + "/own", HTTPMethod::get,
                  HTTPHeaders{{"Accept-Language", "fr"}, {"X-Test", "1"}, {"User-Agent", "p/1"}}))),
              "hello");

    // The fetches ran one after the other, so index 0 is "/plain" and index 1 is "/own".
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/plain");
    EXPECT_EQ(requests[0].header("Accept-Encoding"), "br;q=1.0, gzip;q=0.9, deflate;q=0.8");
    EXPECT_EQ(requests[0].header("Accept-Language"), defaults.value("Accept-Language"));
    EXPECT_EQ(requests[0].header("User-Agent"), defaults.value("User-Agent"));
    EXPECT_FALSE(requests[0].headers.count("X-Test"));
    EXPECT_EQ(requests[1].header("Accept-Language"), "fr");
    EXPECT_EQ(requests[1].header("User-Agent"), "p/1");
    EXPECT_EQ(requests[1].header("X-Test"), "1");
    // Replacing two of the defaults leaves the third in place: headers are merged by name, not as
    // a whole set.
    EXPECT_EQ(requests[1].header("Accept-Encoding"), "br;q=1.0, gzip;q=0.9, deflate;q=0.8");
}

TEST_F(SessionTest, CompressedAnswersArriveDecoded) {
    // Long and uniform, so that compressing it pays off.
    const std::string text(20000, 'a');
    TestServer server([&](const auto&, auto& res) {
        res.set_content(R"({"text":")" + text + R"("})", "application/json");
    });
    const auto response = fetch<Greeting>(session.request(server.baseURL() + "/big"));
    ASSERT_TRUE(response.response);
    // Without this check the test would also pass if the server had sent the text uncompressed.
    EXPECT_NE(response.response->headers.value("Content-Encoding").value_or(""), "");
    EXPECT_EQ(textOf(response), text);
}

TEST_F(SessionTest, ValidationAcceptsOnlyStatusesFrom200To299) {
    // Atomic, because the test writes it while the server's handler reads it on another thread.
    std::atomic<int> status = 200;
    TestServer server([&](const auto&, auto& res) {
        res.status = status;
        res.set_content(kGreeting, "application/json");
    });
    // 299 and 300 stand on either side of the upper limit.
    for (const int code : {200, 201, 299, 300, 404, 500}) {
        status = code;
        // never() stops a failing status from being retried, so the error seen is that of the one
        // attempt.
        const auto checked = fetch<Greeting>(
            validated(session.request(server.baseURL(), HTTPMethod::get, std::nullopt, never())));
        if (code <= 299) {
            EXPECT_EQ(textOf(checked), "hello") << code;
        } else {
            EXPECT_EQ(description(checked),
                      "Response status code was unacceptable: " + std::to_string(code) + ".");
        }
        // Without validation any status passes on to the conversion.
        EXPECT_EQ(textOf(fetch<Greeting>(session.request(server.baseURL()))), "hello") << code;
    }
}

TEST_F(SessionTest, ValidationChecksTheContentTypeAgainstTheRequestsOwnAccept) {
    // Without a body the server sends no content type; validation comes before the conversion.
    std::string type;
    TestServer server([&](const auto&, auto& res) {
        // An empty type leaves the response without body and content type, which the two rows with
        // "" rely on.
        if (!type.empty()) res.set_content(kGreeting, type.c_str());
    });
    // Wildcards match, while parameters such as charset and q play no part. The two rows with an
    // empty type differ only in Accept: without it validation passes and the conversion complains
    // about the missing data, with it validation fails first on the missing type.
    const struct {
        const char* accept;  // none: the request sets no Accept field
        const char* received;
        const char* error;  // none: accepted
    } rows[] = {
        {nullptr, "text/html", nullptr},
        {nullptr, "", "Response could not be serialized, input data was nil or zero length."},
        {"*/*", "image/png", nullptr},
        {"text/*", "text/html; charset=utf-8", nullptr},
        {"application/xml, application/json;q=0.9", "application/json", nullptr},
        {"application/json", "text/html",
         "Response content type “text/html” was unacceptable; acceptable content types: "
         "application/json."},
        {"application/json", "",
         "Response content type was missing; acceptable content types: application/json."},
    };
    for (const auto& row : rows) {
        type = row.received;
        std::optional<HTTPHeaders> headers;
        if (row.accept) headers = HTTPHeaders{{"Accept", row.accept}};
        const auto response = fetch<Greeting>(
            validated(session.request(server.baseURL(), HTTPMethod::get, headers, never())));
        if (row.error) {
            EXPECT_EQ(description(response), row.error);
        } else {
            EXPECT_EQ(textOf(response), "hello") << row.accept << " " << row.received;
        }
    }
}

TEST_F(SessionTest, AnEmptyBodyCannotBeConverted) {
    std::atomic<int> status = 200;
    TestServer server([&](const auto&, auto& res) { res.status = status; });
    // The status decides which error an empty body gives: 204 and 205 announce that there is no
    // content, while after 200 the data is simply missing.
    const struct {
        int status;
        ClientError::Kind kind;
    } rows[] = {
        {200, ClientError::Kind::inputDataNilOrZeroLength},
        {204, ClientError::Kind::invalidEmptyResponse},
        {205, ClientError::Kind::invalidEmptyResponse},
    };
    for (const auto& row : rows) {
        status = row.status;
        const auto error = errorOf(fetch<Greeting>(
            validated(session.request(server.baseURL(), HTTPMethod::get, std::nullopt, never()))));
        ASSERT_TRUE(clientError(error)) << row.status;
        EXPECT_EQ(clientError(error)->kind(), row.kind) << row.status;
        // The message names the type asked for, here Greeting without its namespace.
        if (row.kind == ClientError::Kind::invalidEmptyResponse) {
            EXPECT_EQ(description(error),
                      "Empty response could not be serialized to type: Greeting. Use Empty as "
                      "the expected type for such responses.");
        }
    }
}

TEST_F(SessionTest, ABodyTheDecoderRefusesIsADecodingErrorCarryingTheDecodersOwn) {
    std::string body;
    TestServer server([&](const auto&, auto& res) { res.set_content(body, "application/json"); });
    // Three ways to fail: text that is not JSON, a missing member, and a member of the wrong type.
    for (const char* text : {"not json", R"({"other":1})", R"({"text":5})"}) {
        body = text;
        // Decoding the same text directly gives the decoder's own message. The test then checks
        // how the session wraps it without fixing the decoder's wording.
        const auto refusal =
            test_support::thrownError([&] { platform::decodeJSON<Greeting>(text); });
        ASSERT_TRUE(refusal);
        const std::string decoder = refusal->localizedDescription();
        const auto error = errorOf(fetch<Greeting>(session.request(server.baseURL())));
        ASSERT_TRUE(clientError(error));
        EXPECT_EQ(clientError(error)->kind(), ClientError::Kind::decodingFailed);
        EXPECT_EQ(description(error),
                  "Response could not be decoded because of error:\n" + decoder);
    }
}

namespace {

// Records whose decoders fail in ways of their own rather than with a decoding error.
struct MissingMember {
    // at() throws the JSON library's own exception when the key is absent, and kGreeting has no
    // such key.
    static MissingMember fromJSON(const nlohmann::json& value) {
        value.at("missing");
        return {};
    }
};
struct ThrowsAnything {
    // An int is not a std::exception, so there is no message to take from it.
    static ThrowsAnything fromJSON(const nlohmann::json&) { throw 7; }
};

// The error that ends a request for T whose interceptor would retry every failure at once, and
// the retry decisions that it was asked for.
template <class T>
std::pair<platform::ErrorPtr, std::vector<std::int64_t>> endedRequest(const std::string& address) {
    // This policy would repeat any failure it is asked about, so an empty list of counts shows
    // that no decision was asked for.
    const auto interceptor =
        std::make_shared<ScriptedInterceptor>([](std::int64_t) { return RetryResult::retry(); });
    const auto response =
        fetch<T>(Session::shared().request(address, HTTPMethod::get, std::nullopt, interceptor));
    const auto* error = std::get_if<platform::ErrorPtr>(&response.result);
    return {error ? *error : nullptr, interceptor->counts()};
}

}  // namespace

TEST_F(SessionTest, AnExceptionInTheDecoderEndsTheRequestWithAnErrorAndNoRetry) {
    TestServer server(answerGreeting);
    const auto [missing, missingDecisions] = endedRequest<MissingMember>(server.baseURL());
    EXPECT_EQ(description(missing),
              "The request ended with an exception “[json.exception.out_of_range.403] key "
              "'missing' not found”.");
    // A retry would meet the same exception in the decoder, so the request must end here.
    EXPECT_TRUE(missingDecisions.empty());
    const auto [anything, anythingDecisions] = endedRequest<ThrowsAnything>(server.baseURL());
    EXPECT_EQ(description(anything), "The request ended with an exception of an unknown type.");
    EXPECT_TRUE(anythingDecisions.empty());
    // One request for each of the two calls, hence no hidden second attempt.
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(SessionTest, AnAddressThatDoesNotParseSendsNothingAndStillGoesToTheRetryDecision) {
    TestServer server(answerGreeting);
    const auto interceptor = never();
    // The space makes the address invalid.
    const std::string address = server.baseURL() + "/a b";
    const auto response =
        fetch<Greeting>(session.request(address, HTTPMethod::get, std::nullopt, interceptor));
    EXPECT_EQ(description(response), "URL is not valid: " + address);
    // The first decision is about the attempt and the second comes when the conversion meets the
    // same error. No retry took place between them, so both see count 0.
    EXPECT_EQ(interceptor->counts(), (std::vector<std::int64_t>{0, 0}));
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(SessionTest, TransferFailuresCarryTheSystemsDescription) {
    // Nothing listens on the closed port, and the second address has a scheme other than HTTP.
    // Both must come out as the same kind of error.
    for (const std::string& address :
         {"http://127.0.0.1:" + std::to_string(test_support::closedPort()) + "/x",
          std::string("ftp://127.0.0.1:1/x")}) {
        const auto error = errorOf(fetch<Greeting>(session.request(address)));
        ASSERT_TRUE(clientError(error)) << address;
        EXPECT_EQ(clientError(error)->kind(), ClientError::Kind::sessionTaskFailed);
        const auto& system = clientError(error)->underlyingError();
        ASSERT_TRUE(system);
        EXPECT_FALSE(system->localizedDescription().empty());
        // The system's text differs between platforms, so the expected message is built from the
        // underlying error.
        EXPECT_EQ(description(error),
                  "URLSessionTask failed with error: " + system->localizedDescription());
    }
}

TEST_F(SessionTest, TheInterceptorDecidesEachRetryWithTheRequestsRetryCount) {
    // Far more failures than the first request can use up, so each of its attempts gets 500.
    std::atomic<int> failuresLeft = 1000;
    TestServer server([&](const auto&, auto& res) {
        // The value is compared before it is lowered. Starting from 1, the first attempt sees 1
        // and gets 500, and the next sees 0 and gets 200.
        res.status = failuresLeft-- > 0 ? 500 : 200;
        res.set_content(kGreeting, "application/json");
    });

    // At once, twice; then the attempt's own error ends the request.
    auto twice = std::make_shared<ScriptedInterceptor>([](std::int64_t count) {
        // Counts 0 and 1 are retried and count 2 is not, which makes three attempts in all.
        return count < 2 ? RetryResult::retry() : RetryResult::doNotRetry();
    });
    auto response = fetch<Greeting>(
        validated(session.request(server.baseURL(), HTTPMethod::get, std::nullopt, twice)));
    EXPECT_EQ(description(response), "Response status code was unacceptable: 500.");
    EXPECT_EQ(server.requests().size(), 3u);
    // The conversion meets the request's own error and asks once more, still at count 2.
    EXPECT_EQ(twice->counts(), (std::vector<std::int64_t>{0, 1, 2, 2}));

    // After a pause; the second attempt succeeds and nothing of the first remains.
    failuresLeft = 1;
    auto paused = std::make_shared<ScriptedInterceptor>(
        [](std::int64_t) { return RetryResult::retryWithDelay(2.5); });
    response = fetch<Greeting>(
        validated(session.request(server.baseURL(), HTTPMethod::get, std::nullopt, paused)));
    EXPECT_EQ(textOf(response), "hello");
    // One failure, one decision: the successful second attempt asks nothing, and neither does its
    // conversion.
    EXPECT_EQ(paused->counts(), (std::vector<std::int64_t>{0}));
    // The pause was asked of the virtual clock, once and with the interceptor's own length.
    EXPECT_EQ(tasks.clock().delays(), (std::vector{seconds(2.5)}));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 5u);
    // Indices 0 to 2 belong to the first request, so 3 and 4 are the two attempts of this one.
    // Their times lie exactly one pause apart.
    EXPECT_EQ(requests[4].at - requests[3].at, seconds(2.5));
}

TEST_F(SessionTest, GivingUpWithAnErrorWrapsTheFailureAndTheConversionWrapsItAgain) {
    TestServer server([](const auto&, auto& res) { res.status = 503; });
    const auto reason = std::make_shared<platform::BasicError>("Test", 1, "enough");
    auto giveUp = std::make_shared<ScriptedInterceptor>(
        [&](std::int64_t) { return RetryResult::doNotRetryWithError(reason); });
    const auto outer = errorOf(fetch<Greeting>(
        validated(session.request(server.baseURL(), HTTPMethod::get, std::nullopt, giveUp))));

    ASSERT_TRUE(clientError(outer));
    EXPECT_EQ(clientError(outer)->kind(), ClientError::Kind::requestRetryFailed);
    // Compares pointers: the interceptor's own error object is kept, not a copy of its text.
    EXPECT_EQ(clientError(outer)->underlyingError(), reason);
    // The outer error comes from the conversion's decision and holds the error of the attempt's
    // decision, which in turn holds the status error. The description below reads in that order.
    const auto* inner = clientError(clientError(outer)->originalError());
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->kind(), ClientError::Kind::requestRetryFailed);
    EXPECT_EQ(description(outer),
              "Request retry failed with retry error: enough, original error: Request retry "
              "failed with retry error: enough, original error: Response status code was "
              "unacceptable: 503.");
    // The policy is asked twice, and since it never allows a retry the count stays 0.
    EXPECT_EQ(giveUp->counts(), (std::vector<std::int64_t>{0, 0}));
}

TEST_F(SessionTest, TheAdaptedRequestIsTheOneSent) {
    TestServer server(answerGreeting);
    auto adding = std::make_shared<ScriptedInterceptor>(
        [](std::int64_t) { return RetryResult::doNotRetry(); },
        [](URLRequest request) {
            // The adapter gets the request by value, so it changes its own copy and must return it
            // for the header to be sent.
            request.headers.update("X-Adapted", "yes");
            return platform::http::AdaptResult(request);
        });
    EXPECT_EQ(textOf(fetch<Greeting>(
                  session.request(server.baseURL(), HTTPMethod::get, std::nullopt, adding))),
              "hello");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].header("X-Adapted"), "yes");

    const auto refusal = std::make_shared<platform::BasicError>("Test", 2, "not now");
    auto refusing = std::make_shared<ScriptedInterceptor>(
        [](std::int64_t) { return RetryResult::doNotRetry(); },
        [&](URLRequest) { return platform::http::AdaptResult(refusal); });
    // Comparing the pointers shows that the adapter's error reaches the caller without a wrapper.
    EXPECT_EQ(errorOf(fetch<Greeting>(
                  session.request(server.baseURL(), HTTPMethod::get, std::nullopt, refusing))),
              refusal);
    // Still the one request from before: a refused adaptation stops the attempt before anything is
    // sent.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(SessionTest, TheCompletionRunsOnceOnTheGivenQueue) {
    TestServer server(answerGreeting);
    std::atomic<int> calls = 0;
    std::atomic<bool> onQueue = false;
    const platform::tasks::Continuation<void> done;
    session.request(server.baseURL())
        ->responseDecodable<Greeting>(tasks.mainQueue(), [&, done](DataResponse<Greeting>) {
            onQueue = tasks.mainQueue()->isCurrent();
            // Resumes for the first call alone; a further call would just raise the counter, which
            // is checked at the end.
            if (++calls == 1) done.resume();
        });
    waitFor(done);
    // Anything else the request had posted would run before this.
    const platform::tasks::Continuation<void> drained;
    // The queue runs its work in order, so once this has run, a second completion posted earlier
    // would have been counted.
    tasks.mainQueue()->post([drained] { drained.resume(); });
    waitFor(drained);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(onQueue);
}

TEST_F(SessionTest, ACompletionsQueueLivesUntilTheCompletionHasRun) {
    TestServer server([&server](const auto&, auto& res) {
        server.holdUntilReleased();
        res.set_content(kGreeting, "application/json");
    });
    // The test holds this reference just until the request is under way; the request must keep its
    // own.
    auto queue = std::make_shared<test_support::SerialQueue>();
    const platform::tasks::Continuation<std::string> done;
    session.request(server.baseURL())->responseDecodable<Greeting>(queue, [done](auto r) {
        done.resume(textOf(r));
    });
    // Without this wait the queue could be dropped before the attempt has started, and the test
    // would not cover a running request.
    ASSERT_TRUE(server.waitForRequests(1));
    // Whoever made the queue lets it go while the request still runs.
    queue.reset();
    server.release();
    // The answer can arrive only if the queue is still there to run the completion.
    EXPECT_EQ(waitFor(done), "hello");
}

TEST_F(SessionTest, SilenceShorterThanTheTimeoutIsWaitedOut) {
    TestServer server([&server](const auto&, auto& res) {
        server.holdUntilReleased();
        res.set_content(kGreeting, "application/json");
    });
    // Changes the URLRequest before it is sent; the interval is in seconds.
    const auto twoSeconds = [](URLRequest& request) { request.timeoutInterval = 2.0; };

    // Silent for less than the time-out: the answer that then comes is taken.
    auto patient = session.request(server.baseURL() + "/a", HTTPMethod::get, std::nullopt, never(),
                                   twoSeconds);
    const platform::tasks::Continuation<DataResponse<Greeting>> first;
    patient->responseDecodable<Greeting>(tasks.mainQueue(), [first](auto r) { first.resume(r); });
    // The clock moves only by hand, so the request must have reached the server before time
    // passes. Otherwise the silence would not fall within the attempt.
    ASSERT_TRUE(server.waitForRequests(1));
    // Just under the limit of 2.0 seconds.
    tasks.clock().advance(seconds(1.9));
    server.release();
    EXPECT_EQ(textOf(waitFor(first)), "hello");
}

TEST_F(SessionTest, AnAttemptEndsWhenItWaitsForDataOrTakesTooLongInAll) {
    // Holds every answer back, so that only a limit can end an attempt.
    TestServer server([&server](const auto&, auto&) { server.holdUntilReleased(); });
    // In the first row the silence equals the time-out, which is already enough to end the
    // attempt. In the second the wait for data would allow 100 seconds, so the limit of 30 seconds
    // on the whole attempt comes first.
    const struct {
        double timeout;  // the request's wait for data
        double silence;  // how long the server then says nothing
        const char* reason;
    } rows[] = {
        {2.0, 2.0, "The request timed out."},
        // Waiting for data alone would allow a minute and more.
        {100.0, 30.0, "The request took longer than 30 seconds."},
    };
    for (const auto& row : rows) {
        auto held =
            session.request(server.baseURL(), HTTPMethod::get, std::nullopt, never(),
                            [&row](URLRequest& request) { request.timeoutInterval = row.timeout; });
        const platform::tasks::Continuation<DataResponse<Greeting>> done;
        held->responseDecodable<Greeting>(tasks.mainQueue(), [done](auto r) { done.resume(r); });
        // The server counts requests over both rows, so the first row waits for one and the second
        // for two.
        ASSERT_TRUE(server.waitForRequests(&row - rows + 1));
        tasks.clock().advance(seconds(row.silence));
        EXPECT_EQ(description(waitFor(done)),
                  std::string("URLSessionTask failed with error: ") + row.reason);
    }
    // The handlers of the ended attempts are still held on the server and need this to finish.
    server.release();
}

TEST_F(SessionTest, ABodyLongerThanEightMebibytesOnceDecodedFailsTheAttempt) {
    // Sent compressed, as the client accepts it: a few kilobytes on the wire.
    const std::string body(platform::http::DataRequest::maximumBodySize + 1, ' ');
    TestServer server([&](const auto&, auto& res) { res.set_content(body, "application/json"); });
    const auto response =
        fetch<Greeting>(session.request(server.baseURL(), HTTPMethod::get, std::nullopt, never()));
    EXPECT_EQ(description(response),
              "URLSessionTask failed with error: The response body is longer than 8388608 bytes.");
}

// Passes each moment in by hand, so no server, fixture or clock is needed. A clock has up to three
// limits: silence since the last data, the length of the whole attempt, and a least amount of data
// within a period.
TEST(AttemptClock, EachLimitRunsOutOnItsOwn) {
    using platform::http::AttemptClock;
    using platform::http::TransferLimits;
    const TransferLimits manifest{.idle = seconds(5), .whole = seconds(30)};
    const TransferLimits download{.idle = seconds(60),
                                  .rate = TransferLimits::Rate{1024, seconds(60)}};
    // One byte every 3 seconds never leaves the attempt idle.
    const auto trickle = [](AttemptClock& clock, double until) {
        // Checks before it records the next byte and returns the first moment at which the clock
        // has run out, or the end if it never does.
        for (double t = 3; t <= until; t += 3) {
            if (clock.expired(seconds(t))) return t;
            clock.received(seconds(t), 1);
        }
        return until;
    };
    AttemptClock slowManifest(manifest, seconds(0));
    // The gaps of 3 seconds stay below the idle limit of 5, so the limit on the whole attempt
    // decides, at the tenth step.
    EXPECT_EQ(trickle(slowManifest, 60), 30);
    EXPECT_EQ(slowManifest.expired(seconds(30)), "The request took longer than 30 seconds.");
    AttemptClock slowDownload(download, seconds(0));
    // By then 19 single bytes have come in, far below 1024, though the gaps are well within the
    // idle limit of 60.
    EXPECT_EQ(trickle(slowDownload, 300), 60);
    EXPECT_EQ(slowDownload.expired(seconds(60)),
              "The transfer received less than 1024 bytes in 60 seconds.");

    // A download that gets 1 KiB within every minute runs on; the minute counts from the oldest of
    // the last 1024 bytes.
    AttemptClock steady(download, seconds(0));
    // The last 1024 of these 1100 bytes are the 100 from second 50 and 924 from second 10. The
    // minute therefore counts from 10 and would end at 70.
    steady.received(seconds(10), 1000);
    steady.received(seconds(50), 100);
    EXPECT_EQ(steady.expired(seconds(69)), std::nullopt);
    // Now the last 1024 bytes all date from second 65, which moves the end to 125.
    steady.received(seconds(65), 2000);
    EXPECT_EQ(steady.expired(seconds(124)), std::nullopt);
    // Silence since second 65 also reaches its 60 seconds at this moment, so either limit may give
    // the reason and the text is left open.
    EXPECT_NE(steady.expired(seconds(125)), std::nullopt);

    AttemptClock silent(manifest, seconds(0));
    // The idle time counts from the last data and not from the start, so 5 seconds end at 6.
    silent.received(seconds(1), 10);
    EXPECT_EQ(silent.expired(seconds(5.9)), std::nullopt);
    EXPECT_EQ(silent.expired(seconds(6)), "The request timed out.");
}

TEST_F(SessionTest, RedirectsAreFollowed) {
    TestServer server([](const auto& req, auto& res) {
        if (req.path == "/from") {
            // A location without scheme and host is resolved against the address it came from.
            res.set_redirect("/to");
        } else {
            res.set_content(kGreeting, "application/json");
        }
    });
    EXPECT_EQ(textOf(fetch<Greeting>(session.request(server.baseURL() + "/from"))), "hello");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].target, "/to");
}

TEST_F(SessionTest, ARedirectToASchemeOtherThanHTTPOrHTTPSIsRefusedAndNothingIsReadThere) {
    const test_support::TempDir dir;
    const std::filesystem::path secret = dir.path() / "secret.json";
    // Valid JSON for a Greeting, so if the redirect were followed the text would show up as a
    // value.
    test_support::writeFile(secret, R"({"text":"secret"})");
    // Nothing listens there, so a redirect that was followed would fail as well, but with a
    // connection error.
    const std::string closed = "127.0.0.1:" + std::to_string(test_support::closedPort());
    const std::vector<std::string> locations = {
        "file://" + secret.string(),
        "ftp://" + closed + "/secret.json",
        "gopher://" + closed + "/secret.json",
        "dict://" + closed + "/secret",
    };
    // "/<n>" leads to the n-th location.
    TestServer server([&](const auto& req, auto& res) {
        // "/0" becomes "0" and picks the file address.
        res.set_redirect(locations.at(std::stoul(req.path.substr(1))));
    });
    for (size_t i = 0; i < locations.size(); ++i) {
        SCOPED_TRACE(locations[i]);
        const std::string address = server.baseURL() + "/" + std::to_string(i);
        const auto response = fetch<Greeting>(session.request(address));
        const auto error = errorOf(response);
        ASSERT_TRUE(clientError(error)) << textOf(response);
        EXPECT_EQ(clientError(error)->kind(), ClientError::Kind::sessionTaskFailed);
        const auto& refusal = clientError(error)->underlyingError();
        ASSERT_TRUE(refusal);
        // The code tells a refused scheme from a failed connection, which the kind alone would
        // not.
        EXPECT_EQ(refusal->code(), CURLE_UNSUPPORTED_PROTOCOL) << description(refusal);
    }
    // Nor does a download store what lies there.
    const std::filesystem::path target = dir.path() / "Tolvera.jar";
    // Goes to the file address, the one location whose content really exists and could be stored.
    const auto download = fetch(session.download(
        server.baseURL() + "/0", HTTPMethod::get, std::nullopt, nullptr, nullptr, dir.path(),
        [&](const std::filesystem::path&, const platform::http::HTTPResponse&) {
            return platform::http::DownloadDestination{target, {}};
        }));
    ASSERT_TRUE(clientError(download.error));
    EXPECT_EQ(clientError(download.error)->kind(), ClientError::Kind::sessionTaskFailed);
    EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(SessionTest, TheProxyVariablesAreHonoured) {
    // The proxy answers for a host that does not exist.
    TestServer proxy(answerGreeting);
    // The variables must stay set until the response is there. The two no_proxy spellings are
    // removed because an exception set on the machine could take the request past the proxy.
    const test_support::ScopedEnvironment environment{
        {"http_proxy", proxy.baseURL()}, {"no_proxy", std::nullopt}, {"NO_PROXY", std::nullopt}};
    const std::string address = "http://update.tolvera.invalid/loaderv3.php?os=macos";
    EXPECT_EQ(textOf(fetch<Greeting>(session.request(address))), "hello");
    const auto requests = proxy.requests();
    ASSERT_EQ(requests.size(), 1u);
    // A client sends a proxy the full address in the request line, not just the path. Names under
    // .invalid are reserved and do not resolve, so an answer can only have come through the proxy.
    EXPECT_EQ(requests[0].target, address);
}
