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
    // `queue`, exactly once, when the request is done for good. A conversion that fails goes to
    // the interceptor like a failed attempt. Attaching it starts the request.
    template <class T>
    void responseDecodable(std::shared_ptr<tasks::Executor> queue,
                           std::function<void(DataResponse<T>)> completion);

private:
    friend class Session;

    // Converts the finished request's answer and delivers the outcome.
    class Handler {
    public:
        virtual ~Handler() = default;
        // Answers the conversion's error, or none with the value kept for delivery.
        virtual ErrorPtr convert(const ErrorPtr& requestError, const DataRequest& request) = 0;
        virtual void deliverValue(const DataRequest& request) = 0;
        virtual void deliverError(const DataRequest& request, ErrorPtr error) = 0;
    };
    template <class T>
    class DecodingHandler;

    using Request::Request;

    void start(std::unique_ptr<Handler> handler);
    // Answers the empty-result or empty-body error for an empty body, or none.
    ErrorPtr emptyBodyError(const std::string& typeName) const;

    Transfer::BodySink openBody(ErrorPtr& error) override;
    ErrorPtr accept(const URLRequest& sent, const HTTPResponse& response) override;
    void discardBody() override;
    TransferLimits limits(const URLRequest& request) const override;
    void didFinish(ErrorPtr error) override;

    bool validates_ = false;
    std::unique_ptr<Handler> handler_;
    std::optional<HTTPResponse> response_;
    std::string body_;
};

template <class T>
class DataRequest::DecodingHandler final : public DataRequest::Handler {
public:
    DecodingHandler(std::shared_ptr<tasks::Executor> queue,
                    std::function<void(DataResponse<T>)> completion)
        : queue_(std::move(queue)), completion_(std::move(completion)) {}

    ErrorPtr convert(const ErrorPtr& requestError, const DataRequest& request) override {
        if (requestError) return requestError;
        if (auto error = request.emptyBodyError(unqualifiedTypeName(typeid(T)))) return error;
        try {
            value_.emplace(decodeJSON<T>(request.body_));
        } catch (const ErrorException& e) {
            return ClientError::decodingFailed(e.error());
        }
        return nullptr;
    }

    void deliverValue(const DataRequest& request) override {
        deliver(DataResponse<T>{request.response_,
                                Result<T>(std::in_place_index<0>, std::move(*value_))});
    }

    void deliverError(const DataRequest& request, ErrorPtr error) override {
        deliver(DataResponse<T>{request.response_,
                                Result<T>(std::in_place_index<1>, std::move(error))});
    }

private:
    void deliver(DataResponse<T> response) {
        queue_->post(
            [completion = completion_, response = std::move(response)] { completion(response); });
    }

    const std::shared_ptr<tasks::Executor> queue_;
    std::function<void(DataResponse<T>)> completion_;
    std::optional<T> value_;
};

template <class T>
void DataRequest::responseDecodable(std::shared_ptr<tasks::Executor> queue,
                                    std::function<void(DataResponse<T>)> completion) {
    start(std::make_unique<DecodingHandler<T>>(std::move(queue), std::move(completion)));
}

}  // namespace platform::http
