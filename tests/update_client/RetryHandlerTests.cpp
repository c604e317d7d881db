/*
 * Checks the retry policy twice: adapt called directly, and retry driven by a real Session against
 * a local server that answers 404 every time. RecordingInterceptor sits between the session and
 * the RetryHandler, notes what was asked and answered, and passes the answer on, so the session
 * behaves as it would with the bare policy. The test waits for the response handler before it
 * reads the recorded decisions.
 */
#include "update_client/RetryHandler.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "platform/http/Session.hpp"
#include "platform/tasks/Continuation.hpp"
#include "tests/support/Deadline.hpp"
#include "tests/support/TestServer.hpp"
#include "tests/support/VirtualScheduler.hpp"
#include "update_client/ResourceError.hpp"

using platform::http::AdaptResult;
using platform::http::HTTPMethod;
using platform::http::RetryResult;
using platform::http::Session;
using platform::http::URLRequest;
using update_client::ResourceError;
using update_client::RetryHandler;

namespace {

// Passes every decision on to a RetryHandler and records it.
class RecordingInterceptor final : public platform::http::RequestInterceptor {
public:
    struct Decision {
        std::int64_t retryCount;
        platform::ErrorPtr failure;
        RetryResult answer;
        int completions;  // during the call itself
    };

    void adapt(const URLRequest& request, Session& session,
               std::function<void(AdaptResult)> completion) override {
        policy_.adapt(request, session, std::move(completion));
    }

    // Answers the session with the policy's own result after recording it. The inner callback
    // writes to locals by reference, so this works only with a policy that answers before its
    // retry returns; with no answer by then, the assertion leaves the method and `completion` is
    // not called.
    void retry(const platform::http::Request& request, Session& session, platform::ErrorPtr error,
               std::function<void(RetryResult)> completion) override {
        int completions = 0;
        std::optional<RetryResult> answer;
        policy_.retry(request, session, error, [&](RetryResult result) {
            ++completions;
            answer = result;
        });
        ASSERT_TRUE(answer);
        {
            // The lock covers the append alone and is released before `completion` runs, so a
            // completion that leads to another retry or to decisions() can take the mutex again.
            std::lock_guard lock(mutex_);
            decisions_.push_back({request.retryCount(), error, *answer, completions});
        }
        completion(*answer);
    }

    std::vector<Decision> decisions() const {
        // Returns a copy made under the lock, so the caller can walk it without holding the mutex.
        std::lock_guard lock(mutex_);
        return decisions_;
    }

private:
    RetryHandler policy_;
    mutable std::mutex mutex_;
    std::vector<Decision> decisions_;
};

// Ignores its input and accepts whatever JSON it is given; it exists to give responseDecodable a
// type to decode.
struct Empty {
    static Empty fromJSON(const nlohmann::json&) { return {}; }
};

}  // namespace

TEST(RetryHandler, AdaptHandsTheRequestBackUnchangedAtOnce) {
    RetryHandler handler;
    const URLRequest request{"https://update.example/loaderv3.php?os=macos", HTTPMethod::get,
                             platform::http::HTTPHeaders{{"X-A", "1"}}, 5.0};
    // Counting the calls shows that the completion ran before adapt returned and ran once, not
    // merely that some result arrived.
    int calls = 0;
    std::optional<AdaptResult> adapted;
    handler.adapt(request, Session::shared(), [&](AdaptResult result) {
        ++calls;
        adapted = std::move(result);
    });
    EXPECT_EQ(calls, 1);
    // Stops the test before std::get, which would throw if the result held the other alternative.
    ASSERT_TRUE(adapted && std::holds_alternative<URLRequest>(*adapted));
    const auto& handedBack = std::get<URLRequest>(*adapted);
    EXPECT_EQ(handedBack.url, request.url);
    EXPECT_EQ(handedBack.method, request.method);
    EXPECT_EQ(handedBack.timeoutInterval, request.timeoutInterval);
    ASSERT_EQ(handedBack.headers.fields().size(), 1u);
    EXPECT_EQ(handedBack.headers.value("X-A"), "1");
}

TEST(RetryHandler, RetriesThreeTimesThenGivesUpWithTimeoutRequestCarryingTheFailure) {
    test_support::ScopedTasks tasks;
    test_support::TestServer server([](const auto&, auto& res) { res.status = 404; });
    const auto interceptor = std::make_shared<RecordingInterceptor>();
    const platform::tasks::Continuation<void> done;
    auto request =
        Session::shared().request(server.baseURL(), HTTPMethod::get, std::nullopt, interceptor);
    // The handler's copy of `done` has to wake the wait below, so copies of a Continuation must
    // act on the same state.
    request->validate().responseDecodable<Empty>(tasks.mainQueue(),
                                                 [done](auto) { done.resume(); });
    test_support::withinDeadline([&] { done.wait(); });

    const auto decisions = interceptor->decisions();
    // Four failed attempts, then the conversion meets the request's final error and asks again.
    ASSERT_EQ(decisions.size(), 5u);
    for (size_t i = 0; i < decisions.size(); ++i) {
        const auto& decision = decisions[i];
        EXPECT_EQ(decision.completions, 1);
        // The expected counts for i = 0 to 4 are 0, 1, 2, 3, 3: the fifth decision follows no new
        // attempt, so the count stays at 3. The template argument is spelled out because `i` is a
        // size_t.
        EXPECT_EQ(decision.retryCount, std::min<std::int64_t>(i, 3));
        // Counts 0, 1 and 2 each earn another attempt after 5 seconds; from count 3 on, the answer
        // is the final error.
        if (i < 3) {
            EXPECT_EQ(decision.answer.kind(), RetryResult::Kind::retryWithDelay);
            EXPECT_EQ(decision.answer.delay(), 5.0);
            continue;
        }
        EXPECT_EQ(decision.answer.kind(), RetryResult::Kind::doNotRetryWithError);
        const auto timeout =
            std::dynamic_pointer_cast<const ResourceError>(decision.answer.error());
        ASSERT_TRUE(timeout);
        EXPECT_EQ(timeout->kind(), ResourceError::Case::timeoutRequest);
        // Compares identity, not text: the timeout error must carry the very failure object that
        // was passed to retry for this decision.
        EXPECT_EQ(timeout->underlying(), decision.failure);
    }
    // One first attempt and three retries make 4 requests, one fewer than the decisions, since the
    // last decision sent nothing.
    EXPECT_EQ(server.requests().size(), 4u);
}
