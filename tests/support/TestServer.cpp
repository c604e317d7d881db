/*
 * Serves a test's handler over HTTP or HTTPS on a loopback port, and writes the key and
 * self-signed certificate that the HTTPS form loads. Both constructors end in the same start-up,
 * which binds, listens on a separate thread and returns once the server runs. Requests are
 * recorded before they are routed, on the server's threads, so the record and the release flag
 * share one mutex with the test's thread. Destruction lets held handlers go before it stops the
 * server and joins the listening thread.
 */
#include "tests/support/TestServer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <utility>

#include "tests/support/Deadline.hpp"

namespace test_support {

namespace {

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct ExtensionFree {
    void operator()(X509_EXTENSION* extension) const { X509_EXTENSION_free(extension); }
};

// `write` returns 1 on success, as OpenSSL's PEM writers do. A file that did not open is never
// passed to it.
void writePEM(const std::filesystem::path& file, const std::function<int(FILE*)>& write) {
    const std::unique_ptr<FILE, FileCloser> out(std::fopen(file.c_str(), "w"));
    if (!out || write(out.get()) != 1) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace

// A missing header reads as an empty string, just like one sent empty.
std::string RecordedRequest::header(const std::string& name) const {
    const auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
}

TestCertificate::TestCertificate() {
    const std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_EC_gen("P-256"));
    const std::unique_ptr<X509, CertificateFree> certificate(X509_new());
    if (!key || !certificate) throw std::runtime_error("cannot make a key");
    // Versions count from zero: 2 means X.509 v3, which extensions need.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
    // Valid from an hour ago until a day from now, so a slightly differing clock does not reject
    // it.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 24 * 3600);
    X509_set_pubkey(certificate.get(), key.get());
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(certificate.get(), name);
    X509V3_CTX context;
    X509V3_set_ctx(&context, certificate.get(), certificate.get(), nullptr, nullptr, 0);
    // Clients match the host against these names; an address needs an IP entry, as a DNS one does
    // not cover it.
    const std::unique_ptr<X509_EXTENSION, ExtensionFree> names(
        X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"));
    X509_add_ext(certificate.get(), names.get(), -1);
    // Signed last, since the signature covers everything set above.
    if (X509_sign(certificate.get(), key.get(), EVP_sha256()) == 0) {
        throw std::runtime_error("cannot sign the certificate");
    }
    writePEM(keyFile(), [&](FILE* out) {
        return PEM_write_PrivateKey(out, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    writePEM(certificateFile(), [&](FILE* out) { return PEM_write_X509(out, certificate.get()); });
}

TestServer::TestServer(Handler handler)
    : server_(std::make_unique<httplib::Server>()), secure_(false) {
    start(std::move(handler));
}

TestServer::TestServer(Handler handler, const TestCertificate& certificate)
    : server_(std::make_unique<httplib::SSLServer>(certificate.certificateFile().c_str(),
                                                   certificate.keyFile().c_str())),
      secure_(true) {
    start(std::move(handler));
}

void TestServer::start(Handler handler) {
    server_->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
        std::lock_guard lock(mutex_);
        requests_.push_back(
            {request.method, request.target, request.headers, platform::tasks::scheduler()->now()});
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server_->Get(".*", std::move(handler));
    // One request a connection: a connection left open would hold up stop() for seconds.
    server_->set_keep_alive_max_count(1);
    // Binding before the thread starts makes the port known here, and a failure throws while there
    // is no thread to join.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot bind a test server");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() acts only on a running server, so a test that ends at once must not overtake the
    // start.
    withinDeadline([this] {
        while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
}

// A handler still held would keep its worker, and so the join, from ending.
TestServer::~TestServer() {
    release();
    server_->stop();
    withinDeadline([this] { thread_.join(); });
}

std::string TestServer::baseURL() const {
    return std::string(secure_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::vector<RecordedRequest> TestServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// The count is checked before the time, so requests already there pass even with a zero deadline.
bool TestServer::waitForRequests(size_t count, std::chrono::milliseconds deadline) const {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (requests().size() < count) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Once released, the server stays open: later calls return at once.
void TestServer::holdUntilReleased() {
    std::unique_lock lock(mutex_);
    released_.wait(lock, [this] { return open_; });
}

void TestServer::release() {
    {
        // Set under the lock, or a waiter between its check and its sleep would miss the
        // notification.
        std::lock_guard lock(mutex_);
        open_ = true;
    }
    released_.notify_all();
}

int closedPort() {
    // Bound for the process's life and never listening: connecting is refused, and no server of
    // this or another test can take the port meanwhile.
    static const int port = [] {
        const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The address still has port 0, so bind picks a free one and getsockname reads it back.
        if (probe < 0 ||
            ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            if (probe >= 0) ::close(probe);
            throw std::runtime_error("cannot reserve a port");
        }
        return static_cast<int>(ntohs(address.sin_port));
    }();
    return port;
}

}  // namespace test_support
