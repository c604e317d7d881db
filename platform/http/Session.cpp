/*
 * Runs the client on one thread around a libcurl multi handle. Each round of run takes the posted
 * jobs, executes them, drives the transfers, ends those that are complete or expired, and then
 * sleeps until libcurl, a time-out check or a new job needs it. Other threads enter through post,
 * whose queue is guarded by mutex_, as is the certificate path. transfers_ has no lock and must be
 * touched on the session's thread only.
 */
#include "platform/http/Session.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace platform::http {

namespace {

// While transfers run, time-outs are checked at least this often.
constexpr int kTimeoutCheckMilliseconds = 100;
// The idle wait can be long because post wakes the poll.
constexpr int kIdleWaitMilliseconds = 60 * 1000;

CURLM* makeMulti() {
    // Global initialisation has to come before the multi handle is made.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return curl_multi_init();
}

HTTPHeaders makeDefaultHeaders() {
    return HTTPHeaders{{"Accept-Encoding", defaultAcceptEncoding()},
                       {"Accept-Language", defaultAcceptLanguage()},
                       {"User-Agent", defaultUserAgent(Bundle::main())}};
}

// Nothing may end the session's thread: every request of the process depends on it. A request
// ends itself on an exception in its own work; this is for what lies outside any request.
template <class Job>
void guarded(Job&& job) {
    // An exception that left the thread's function would call std::terminate.
    try {
        job();
    } catch (...) {
    }
}

}  // namespace

Session& Session::shared() {
    // Kept by pointer and not deleted: run does not return, and destroying a std::thread that is
    // still joinable ends the process.
    static Session* const session = new Session;
    return *session;
}

// thread_ is the last member declared, so the mutex, the queue and the multi handle exist before
// run uses them.
Session::Session()
    : defaultHeaders_(makeDefaultHeaders()), multi_(makeMulti()), thread_([this] { run(); }) {}

std::shared_ptr<DataRequest> Session::request(std::string address, HTTPMethod method,
                                              std::optional<HTTPHeaders> headers,
                                              std::shared_ptr<RequestInterceptor> interceptor,
                                              RequestModifier modifier) {
    return std::shared_ptr<DataRequest>(
        new DataRequest(*this, std::move(address), std::move(method), std::move(headers),
                        std::move(interceptor), std::move(modifier)));
}

std::shared_ptr<DownloadRequest> Session::download(std::string address, HTTPMethod method,
                                                   std::optional<HTTPHeaders> headers,
                                                   std::shared_ptr<RequestInterceptor> interceptor,
                                                   RequestModifier modifier,
                                                   std::filesystem::path receivingFolder,
                                                   Destination destination) {
    // Plain `new` because the constructor is private and open to Session as a friend, which
    // std::make_shared is not.
    return std::shared_ptr<DownloadRequest>(new DownloadRequest(
        *this, std::move(address), std::move(method), std::move(headers), std::move(interceptor),
        std::move(modifier), std::move(receivingFolder), std::move(destination)));
}

void Session::setTrustedCertificates(std::optional<std::filesystem::path> file) {
    std::lock_guard lock(mutex_);
    trustedCertificates_ = std::move(file);
}

std::optional<std::filesystem::path> Session::trustedCertificates() const {
    // Returns a copy made under the lock, since another thread may replace the path meanwhile.
    std::lock_guard lock(mutex_);
    return trustedCertificates_;
}

void Session::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    // A wake-up sent while nothing polls makes the next poll return at once, so a job posted just
    // before the thread sleeps does not wait out the idle time.
    curl_multi_wakeup(multi_);
}

void Session::start(std::unique_ptr<Transfer> transfer) {
    CURL* const handle = transfer->handle();
    const CURLMcode added = curl_multi_add_handle(multi_, handle);
    if (added != CURLM_OK) {
        // The transfer never entered the map, so it is finished here and released on return.
        transfer->finish(CURLE_FAILED_INIT);
        return;
    }
    transfers_.emplace(handle, std::move(transfer));
}

void Session::run() {
    for (;;) {
        std::deque<std::function<void()>> jobs;
        {
            std::lock_guard lock(mutex_);
            // Jobs run on a swapped-out queue, without the lock: a job may call post or
            // trustedCertificates, which lock the same mutex and would deadlock. Jobs posted
            // meanwhile wait for the next round.
            jobs.swap(jobs_);
        }
        for (auto& job : jobs) guarded(job);
        guarded([this] { performTransfers(); });

        int wait = transfers_.empty() ? kIdleWaitMilliseconds : kTimeoutCheckMilliseconds;
        long suggested = -1;
        curl_multi_timeout(multi_, &suggested);
        // -1 means that libcurl has no timer. With transfers running, a suggestion of 20 waits 20
        // ms and one of 250 waits 100 ms. Comparing first keeps the cast within int.
        if (suggested >= 0 && suggested < wait) wait = static_cast<int>(suggested);
        curl_multi_poll(multi_, nullptr, 0, wait, nullptr);
    }
}

void Session::performTransfers() {
    int running = 0;
    curl_multi_perform(multi_, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        // Copied out because the message is no longer valid once end removes the handle.
        const CURLcode result = message->data.result;
        end(message->easy_handle, [result](Transfer& transfer) { transfer.finish(result); });
    }
    // Comes after the completed transfers are taken out, so one that finished in this round is not
    // reported as timed out.
    expireTimedOutTransfers();
}

void Session::expireTimedOutTransfers() {
    // Collected first and ended afterwards: end erases from transfers_, and finishing may start a
    // retry that inserts into it, either of which could break the loop over the map.
    std::vector<std::pair<CURL*, std::string>> expired;
    for (const auto& [handle, transfer] : transfers_) {
        if (auto reason = transfer->expired()) expired.emplace_back(handle, std::move(*reason));
    }
    for (const auto& item : expired) {
        const std::string& reason = item.second;
        end(item.first, [&reason](Transfer& transfer) { transfer.finishExpired(reason); });
    }
}

void Session::end(CURL* handle, std::function<void(Transfer&)> finish) {
    const auto found = transfers_.find(handle);
    if (found == transfers_.end()) return;
    // The transfer leaves the map and the multi handle before finish runs, since finish may start
    // another attempt through start. The local pointer keeps it alive until finish returns, and
    // its handle is then already detached.
    std::unique_ptr<Transfer> transfer = std::move(found->second);
    transfers_.erase(found);
    curl_multi_remove_handle(multi_, handle);
    finish(*transfer);
}

}  // namespace platform::http
