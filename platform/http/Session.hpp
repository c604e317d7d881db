#pragma once

#include <curl/curl.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>

#include "platform/http/DataRequest.hpp"
#include "platform/http/DownloadRequest.hpp"
#include "platform/http/HTTPHeaders.hpp"
#include "platform/http/RequestInterceptor.hpp"
#include "platform/http/Transfer.hpp"
#include "platform/http/URLRequest.hpp"

namespace platform::http {

// The HTTP client. Requests, their retries and their transfers run on the session's own thread,
// one job at a time; completions go to the queue that each request names. HTTPS goes with the
// system's trust store and host checks, proxies come from the usual environment variables.
class Session {
public:
    // The process's one session, made on first use and never released.
    static Session& shared();

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // "Accept-Encoding", "Accept-Language" and "User-Agent", computed once when the session is
    // made; each goes with every request that does not set it itself.
    const HTTPHeaders& defaultHeaders() const { return defaultHeaders_; }

    // Trusts the certificates in this PEM file instead of the system's store (none: the system's
    // store again), for the requests started from now on. Only tests of HTTPS set it; the
    // application keeps the system's store, whatever the environment says.
    void setTrustedCertificates(std::optional<std::filesystem::path> file);

    // A request for `address`, parsed as a whole URL at each attempt and never escaped. Attach
    // validation and the response handler to start it. Without an interceptor, the first failure
    // ends the request.
    std::shared_ptr<DataRequest> request(std::string address, HTTPMethod method = HTTPMethod::get,
                                         std::optional<HTTPHeaders> headers = std::nullopt,
                                         std::shared_ptr<RequestInterceptor> interceptor = nullptr,
                                         RequestModifier modifier = nullptr);

    // A download of `address` to the place that `destination` answers, which must lie in
    // `receivingFolder`: the body arrives in a temporary file there. Attach the response handler
    // to start it.
    std::shared_ptr<DownloadRequest> download(std::string address, HTTPMethod method,
                                              std::optional<HTTPHeaders> headers,
                                              std::shared_ptr<RequestInterceptor> interceptor,
                                              RequestModifier modifier,
                                              std::filesystem::path receivingFolder,
                                              Destination destination);

private:
    friend class Request;

    Session();

    // Runs a job on the session's thread.
    void post(std::function<void()> job);
    // Sends a transfer; on the session's thread.
    void start(std::unique_ptr<Transfer> transfer);
    std::optional<std::filesystem::path> trustedCertificates() const;

    void run();
    void performTransfers();
    void expireTimedOutTransfers();
    void end(CURL* handle, std::function<void(Transfer&)> finish);

    const HTTPHeaders defaultHeaders_;
    CURLM* const multi_;
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> jobs_;
    std::optional<std::filesystem::path> trustedCertificates_;
    std::unordered_map<CURL*, std::unique_ptr<Transfer>> transfers_;
    std::thread thread_;
};

}  // namespace platform::http
