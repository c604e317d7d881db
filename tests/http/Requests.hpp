/*
 * Helpers shared by the HTTP tests, which turn the session's asynchronous requests into plain
 * blocking calls. A fetch registers a handler on the main queue, and the handler resumes a
 * continuation on which the caller waits within the deadline. The description functions turn the
 * outcome into text for comparisons and failure messages. ScriptedInterceptor lets a test decide
 * on adaptation and retries and then read how often and with which counts it was asked.
 */
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/foundation/JSONCoder.hpp"
#include "platform/http/Session.hpp"
#include "platform/http/TemporaryFile.hpp"
#include "platform/tasks/Continuation.hpp"
#include "platform/tasks/Executor.hpp"
#include "tests/support/Deadline.hpp"

namespace http_tests {

// A small record read from {"text": "..."}.
struct Greeting {
    std::string text;

    // Throws if "text" is missing or not a string; other members are ignored.
    static Greeting fromJSON(const nlohmann::json& value) {
        return {platform::JSONObjectReader(value).string("text")};
    }
};

// Waits for the continuation within the test's deadline.
template <class T>
T waitFor(const platform::tasks::Continuation<T>& continuation) {
    return test_support::withinDeadline([&] { return continuation.wait(); });
}

// Starts the request and waits for its response, which must come on the main queue within the
// test's deadline.
template <class T>
platform::http::DataResponse<T> fetch(const std::shared_ptr<platform::http::DataRequest>& request) {
    // The handler holds a copy of the continuation, and resuming the copy wakes the wait on this
    // one.
    const platform::tasks::Continuation<platform::http::DataResponse<T>> done;
    request->template responseDecodable<T>(
        platform::tasks::mainQueue(),
        [done](platform::http::DataResponse<T> response) { done.resume(std::move(response)); });
    return waitFor(done);
}

inline platform::http::DownloadResponse fetch(
    const std::shared_ptr<platform::http::DownloadRequest>& request) {
    const platform::tasks::Continuation<platform::http::DownloadResponse> done;
    request->response(
        platform::tasks::mainQueue(),
        [done](platform::http::DownloadResponse response) { done.resume(std::move(response)); });
    return waitFor(done);
}

// The temporary files of downloads that stand in `folder`.
inline std::vector<std::filesystem::path> temporaryDownloads(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    // With an error code, a folder that cannot be opened gives an empty list instead of an
    // exception. The order of the files is not defined.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (entry.path().filename().string().starts_with(
                platform::http::TemporaryFile::namePrefix)) {
            files.push_back(entry.path());
        }
    }
    return files;
}

inline std::string description(const platform::ErrorPtr& error) {
    return error ? error->localizedDescription() : "(no error)";
}

// Also gives text for a success, so it can be streamed into an assertion without checking the
// result first.
template <class T>
std::string description(const platform::http::DataResponse<T>& response) {
    const auto* error = std::get_if<platform::ErrorPtr>(&response.result);
    return error ? description(*error) : "(a value)";
}

// Answers each failure with `policy` and remembers the retry counts it was asked with.
class ScriptedInterceptor final : public platform::http::RequestInterceptor {
public:
    using Policy = std::function<platform::http::RetryResult(std::int64_t retryCount)>;
    using Adapter = std::function<platform::http::AdaptResult(platform::http::URLRequest)>;

    explicit ScriptedInterceptor(Policy policy, Adapter adapter = nullptr)
        : policy_(std::move(policy)), adapter_(std::move(adapter)) {}

    void adapt(const platform::http::URLRequest& request, platform::http::Session&,
               std::function<void(platform::http::AdaptResult)> completion) override {
        // Without an adapter the request goes on unchanged.
        completion(adapter_ ? adapter_(request) : platform::http::AdaptResult(request));
    }

    void retry(const platform::http::Request& request, platform::http::Session&, platform::ErrorPtr,
               std::function<void(platform::http::RetryResult)> completion) override {
        {
            // The lock covers the record alone and is released before the policy and the
            // completion run. The completion may lead to another retry decision, which would block
            // on this mutex if it were still held.
            std::lock_guard lock(mutex_);
            counts_.push_back(request.retryCount());
        }
        completion(policy_(request.retryCount()));
    }

    std::vector<std::int64_t> counts() const {
        // Returns a copy, so a test can compare it while the session may still add counts.
        std::lock_guard lock(mutex_);
        return counts_;
    }

private:
    Policy policy_;
    Adapter adapter_;
    mutable std::mutex mutex_;
    std::vector<std::int64_t> counts_;
};

}  // namespace http_tests
