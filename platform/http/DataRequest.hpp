#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <variant>

#include "platform/foundation/JSONCoder.hpp"
#include "platform/http/ClientError.hpp"
#include "platform/http/Request.hpp"
#include "platform/tasks/Executor.hpp"

namespace platform::http {

// The value that a request produced, or the client's error for it.
template <class T>
using Result = std::variant<T, ErrorPtr>;

template <class T>
struct DataResponse {
    std::optional<HTTPResponse> response;  // the last attempt's answer, where one arrived
    Result<T> result;
};

// The name of a type without its namespaces, as an error text names it.
std::string unqualifiedTypeName(const std::type_info& type);

// A request whose answer's body is collected in memory and converted into a value.
class DataRequest final : public Request {
public:
    // Bounds of an answer held in memory, far above any real one: a longer body (once decoded)
    // fails the attempt, and so does an attempt that takes longer in all, whatever trickles in.
    static constexpr size_t maximumBodySize = 8 << 20;
    static constexpr double maximumAttemptDuration = 30.0;

    // Checks every answer before it is converted: its status must lie from 200 to 299, and its
    // content type must be one that the request's own "Accept" field names ("*/*" without one).
    // Attach it before the response handler.
    DataRequest& validate();

    // Converts the body with a JSON decoder into T and hands the outcome to `completion` on
    // `queue`, exactly once, when the request is done for good. A conversion that fails (the
    // decoder's ErrorException) goes to the interceptor like a failed attempt; any other exception
    // of the decoder ends the request (see Request). Attaching it starts the request.
    template <class T>
    void responseDecodable(std::shared_ptr<tasks::Executor> queue,
                           std::function<void(DataResponse<T>)> completion);

private:
    friend class Session;

    using Request::Request;

    // Answers the empty-result or empty-body error for an empty body, or none.
    ErrorPtr emptyBodyError(const std::string& typeName) const;

    Transfer::BodySink openBody(ErrorPtr& error) override;
    ErrorPtr accept(const URLRequest& sent, const HTTPResponse& response) override;
    void discardBody() override;
    TransferLimits limits(const URLRequest& request) const override;
    void didFinish(ErrorPtr error) override;
    void deliver(ErrorPtr error) override { deliver_(std::move(error)); }

    bool validates_ = false;
    // Set by the response handler: turns the finished body into the value (answering the
    // conversion's error, or none), and hands the outcome, the value or the final error, on.
    std::function<ErrorPtr()> convert_;
    std::function<void(ErrorPtr)> deliver_;
    std::optional<HTTPResponse> response_;
    std::string body_;
};

template <class T>
void DataRequest::responseDecodable(std::shared_ptr<tasks::Executor> queue,
                                    std::function<void(DataResponse<T>)> completion) {
    auto value = std::make_shared<std::optional<T>>();
    convert_ = [this, value]() -> ErrorPtr {
        if (auto error = emptyBodyError(unqualifiedTypeName(typeid(T)))) return error;
        try {
            value->emplace(decodeJSON<T>(body_));
        } catch (const ErrorException& e) {
            return ClientError::decodingFailed(e.error());
        }
        return nullptr;
    };
    deliver_ = [this, value, queue = std::move(queue),
                completion = std::move(completion)](ErrorPtr error) {
        DataResponse<T> response{response_,
                                 error ? Result<T>(std::in_place_index<1>, std::move(error))
                                       : Result<T>(std::in_place_index<0>, std::move(**value))};
        queue->post([completion, response = std::move(response)] { completion(response); });
    };
    resume();
}

}  // namespace platform::http
