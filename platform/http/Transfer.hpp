#pragma once

#include <curl/curl.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/Error.hpp"
#include "platform/http/URLRequest.hpp"
#include "platform/tasks/Scheduler.hpp"

namespace platform::http {

// One attempt on the wire: a libcurl easy handle set up from the attempt's request and the
// session's default headers. It lives on the session's queue from start to finish.
class Transfer {
public:
    // Takes each piece of the answer's body; an error stops the transfer.
    using BodySink = std::function<ErrorPtr(std::string_view bytes)>;
    // Called once: with the transfer's error, or none when the answer arrived in full.
    using Completion = std::function<void(ErrorPtr transferError, const HTTPResponse& response)>;

    Transfer(const URLRequest& request, const HTTPHeaders& defaults, BodySink sink,
             std::shared_ptr<tasks::Scheduler> clock, Completion completion);
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    CURL* handle() const { return easy_; }

    // True once the request has waited for data longer than its time-out.
    bool timedOut() const;

    // Ends the transfer with libcurl's result for it.
    void finish(CURLcode result);
    // Ends the transfer because it timed out.
    void finishTimedOut();

private:
    static size_t receiveBody(char* data, size_t size, size_t count, void* self);
    static size_t receiveHeader(char* data, size_t size, size_t count, void* self);
    void complete(ErrorPtr error);
    // A redirect never leads from HTTPS down to plain HTTP: answers the error for one that would.
    ErrorPtr refuseDowngrade(const std::string& name, const std::string& value) const;

    CURL* easy_;
    CURLU* url_;
    curl_slist* headerList_ = nullptr;
    char errorBuffer_[CURL_ERROR_SIZE] = {};
    BodySink sink_;
    ErrorPtr sinkError_;
    HTTPResponse response_;
    std::shared_ptr<tasks::Scheduler> clock_;
    tasks::Scheduler::Duration timeout_;
    tasks::Scheduler::Duration lastActivity_;
    Completion completion_;
};

}  // namespace platform::http
