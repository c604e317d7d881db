#pragma once

#include <curl/curl.h>

#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/foundation/Error.hpp"
#include "platform/http/URLRequest.hpp"
#include "platform/tasks/Scheduler.hpp"

namespace platform::http {

// How long an attempt may wait and take. Every limit is a bound against a peer that holds an
// attempt by sending little or nothing.
struct TransferLimits {
    using Duration = tasks::Scheduler::Duration;
    // At least `bytes` within every `window` of the attempt, its start included.
    struct Rate {
        size_t bytes;
        Duration window;
    };

    Duration idle{};                  // no data for this long: to connect, and between two pieces
    std::optional<Duration> whole{};  // the attempt in all, whatever trickles in
    std::optional<Rate> rate{};
};

// Tells which limit of an attempt has run out, from the times at which its data arrived.
class AttemptClock {
public:
    using Duration = tasks::Scheduler::Duration;

    AttemptClock(TransferLimits limits, Duration start);

    void received(Duration now, size_t bytes);
    // The description of the limit that has run out at `now`, or none.
    std::optional<std::string> expired(Duration now) const;

private:
    TransferLimits limits_;
    Duration start_;
    Duration last_;
    // The latest pieces, only as many as hold the last `rate.bytes` bytes, with their times.
    std::deque<std::pair<Duration, size_t>> recent_;
    size_t recentBytes_ = 0;
};

// One attempt on the wire: a libcurl easy handle set up from the attempt's request and the
// session's default headers. It lives on the session's queue from start to finish.
class Transfer {
public:
    // Takes each piece of the answer's body; an error stops the transfer.
    using BodySink = std::function<ErrorPtr(std::string_view bytes)>;
    // Called once: with the transfer's error, or none when the answer arrived in full. `fault`
    // is an exception thrown inside libcurl's callbacks (by the sink, say), which stopped the
    // transfer: no exception may cross libcurl's C frames, so it is handed over here instead.
    using Completion = std::function<void(ErrorPtr transferError, const HTTPResponse& response,
                                          const std::exception_ptr& fault)>;

    // `trustedCertificates`, where given, replaces the system's trust store.
    Transfer(const URLRequest& request, const HTTPHeaders& defaults,
             const std::optional<std::filesystem::path>& trustedCertificates, BodySink sink,
             std::shared_ptr<tasks::Scheduler> clock, TransferLimits limits, Completion completion);
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    CURL* handle() const { return easy_; }

    // The description of the limit that the attempt has run out of, or none.
    std::optional<std::string> expired() const;

    // Ends the transfer with libcurl's result for it.
    void finish(CURLcode result);
    // Ends the transfer because it ran out of a limit, described by `reason`.
    void finishExpired(const std::string& reason);

private:
    static size_t receiveBody(char* data, size_t size, size_t count, void* self);
    static size_t receiveHeader(char* data, size_t size, size_t count, void* self);
    // Takes one line of an answer's head; an error stops the transfer.
    ErrorPtr takeHeader(std::string_view line);
    void complete(ErrorPtr error);
    // A redirect never leads from HTTPS down to plain HTTP: answers the error for one that would.
    ErrorPtr refuseDowngrade(const std::string& name, const std::string& value) const;

    CURL* easy_;
    CURLU* url_;
    curl_slist* headerList_ = nullptr;
    char errorBuffer_[CURL_ERROR_SIZE] = {};
    BodySink sink_;
    ErrorPtr sinkError_;
    std::exception_ptr fault_;
    HTTPResponse response_;
    std::shared_ptr<tasks::Scheduler> clock_;
    AttemptClock attemptClock_;
    Completion completion_;
};

}  // namespace platform::http
