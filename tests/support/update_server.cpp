// A loopback update server for the end-to-end test, the demo and the start-up benchmark.
//
//   update_server --jar FILE --log FILE [--port N]
//
// Publishes FILE: GET /loaderv3.php answers the manifest {"files":[{"path", "hash", "size"}]} with
// the file's name as path, its SHA-256 in lower-case hex as hash and its length as size; GET
// /<name> answers the file itself. Listens on 127.0.0.1 only, at port N (0 or none: a free one),
// and prints the port on a line of its own once it accepts connections. Appends one line per
// answered request to the log, "METHOD TARGET STATUS", so that callers can count downloads. Stops
// cleanly on SIGTERM or SIGINT.

#include <httplib.h>
#include <openssl/evp.h>
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

struct Options {
    fs::path jar;
    fs::path log;
    int port = 0;
};

std::optional<Options> parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--jar") {
            options.jar = value;
        } else if (name == "--log") {
            options.log = value;
        } else if (name == "--port") {
            try {
                std::size_t used = 0;
                options.port = std::stoi(value, &used);
                if (used != value.size() || options.port < 0 || options.port > 65535) return {};
            } catch (const std::exception&) {
                return {};
            }
        } else {
            return {};
        }
    }
    if (argc % 2 == 0 || options.jar.empty() || options.log.empty()) return {};
    return options;
}

struct DigestFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

std::string sha256Hex(const std::string& bytes) {
    const std::unique_ptr<EVP_MD_CTX, DigestFree> context(EVP_MD_CTX_new());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1 ||
        EVP_DigestFinal_ex(context.get(), digest, &length) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0xf];
    }
    return text;
}

// Appends whole lines from the server's worker threads and flushes each, so that a reader sees
// every answered request as soon as it has been answered.
class RequestLog {
public:
    explicit RequestLog(const fs::path& file) : out_(file, std::ios::app) {}
    explicit operator bool() const { return static_cast<bool>(out_); }

    void append(const httplib::Request& request, const httplib::Response& response) {
        const std::lock_guard lock(mutex_);
        out_ << request.method << ' ' << request.target << ' ' << response.status << '\n';
        out_.flush();
    }

private:
    std::mutex mutex_;
    std::ofstream out_;
};

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = parse(argc, argv);
    if (!options) {
        std::cerr << "usage: " << argv[0] << " --jar FILE --log FILE [--port N]\n";
        return 2;
    }

    std::ifstream in(options->jar, std::ios::binary);
    const std::string jar{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in.is_open() || in.bad()) {
        std::cerr << "cannot read " << options->jar << '\n';
        return 2;
    }
    const std::string name = options->jar.filename().string();
    const std::string manifest =
        nlohmann::json{
            {"files", {{{"path", name}, {"hash", sha256Hex(jar)}, {"size", jar.size()}}}}}
            .dump();

    RequestLog log(options->log);
    if (!log) {
        std::cerr << "cannot open " << options->log << '\n';
        return 2;
    }

    // Every thread started from here on inherits the blocked signals, so that only sigwait below
    // receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    httplib::Server server;
    server.Get("/loaderv3.php", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(manifest, "application/json");
    });
    server.Get("/" + name, [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(jar, "application/java-archive");
    });
    server.set_logger([&](const httplib::Request& request, const httplib::Response& response) {
        log.append(request, response);
    });

    int port = options->port;
    if (port == 0) {
        port = server.bind_to_any_port("127.0.0.1");
    } else if (!server.bind_to_port("127.0.0.1", port)) {
        port = -1;
    }
    if (port < 0) {
        std::cerr << "cannot listen on 127.0.0.1:" << options->port << '\n';
        return 1;
    }

    // The socket listens from the bind on: connections made from now on wait to be accepted.
    std::cout << port << std::endl;
    std::thread listener([&] { server.listen_after_bind(); });

    int received = 0;
    sigwait(&stopSignals, &received);
    server.stop();
    listener.join();
    return 0;
}
