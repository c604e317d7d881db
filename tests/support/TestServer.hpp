#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/tasks/Scheduler.hpp"
#include "tests/support/Fixtures.hpp"

namespace test_support {

// One request as the server received it.
struct RecordedRequest {
    std::string method;
    std::string target;  // path and query as sent
    httplib::Headers headers;
    platform::tasks::Scheduler::Duration at;  // the bound scheduler's time on arrival

    std::string header(const std::string& name) const;
};

// A self-signed certificate for 127.0.0.1 and localhost, with its key, as PEM files.
class TestCertificate {
public:
    TestCertificate();

    std::filesystem::path certificateFile() const { return dir_.path() / "certificate.pem"; }
    std::filesystem::path keyFile() const { return dir_.path() / "key.pem"; }

private:
    TempDir dir_;
};

// An HTTP (or HTTPS) server on 127.0.0.1 at a free port, answering every request with one handler
// on threads of its own and recording what arrives.
class TestServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    explicit TestServer(Handler handler);
    TestServer(Handler handler, const TestCertificate& certificate);
    // Releases handlers held by holdUntilReleased, then stops.
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    // "http://127.0.0.1:<port>", or https.
    std::string baseURL() const;
    std::vector<RecordedRequest> requests() const;
    // Polls until at least `count` requests have arrived or the deadline passes.
    bool waitForRequests(size_t count,
                         std::chrono::milliseconds deadline = std::chrono::seconds(30)) const;

    // For a handler: blocks until the test calls release(), to play a server that says nothing.
    void holdUntilReleased();
    void release();

private:
    void start(Handler handler);

    std::unique_ptr<httplib::Server> server_;
    bool secure_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool open_ = false;
    std::vector<RecordedRequest> requests_;
    std::thread thread_;
};

// A loopback port that nothing listens on: connecting to it is refused. The same port each call.
int closedPort();

}  // namespace test_support
