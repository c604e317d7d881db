// The halves of the download benchmark.
//   download_harness serve FILE [gzip]      serves FILE to every GET on 127.0.0.1 (as a
//   gzip-encoded
//                                           JSON answer with "gzip"); prints the port
//   download_harness fetch BASE PATH SIZE HASH
//                                           downloads BASE/PATH with FileDownloadService, checked
//                                           against SIZE and HASH, into $HOME/Tolvera/Tolvera.jar;
//                                           prints "<seconds> <peak RSS KiB>"
//   download_harness manifest BASE          one attempt of a manifest request to BASE; prints
//                                           "<peak RSS KiB> <the attempt's error>"
#include <fcntl.h>
#include <httplib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/http/Session.hpp"
#include "platform/tasks/Continuation.hpp"
#include "platform/tasks/Executor.hpp"
#include "tests/support/SerialQueue.hpp"
#include "update_client/FileDownloadService.hpp"
#include "update_client/LoaderModel.hpp"

namespace {

// The high-water mark of the whole process, which never falls: it covers everything done before
// the call, not just the last step. Linux gives ru_maxrss in KiB already.
long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Blocks in listen_after_bind() until the server stops, so the handler may hold the locals by
// reference.
int serve(const char* file, bool gzip) {
    const int fd = ::open(file, O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0) {
        std::perror(file);
        return 1;
    }
    const auto size = static_cast<size_t>(status.st_size);
    httplib::Server server;
    server.Get(".*", [&](const httplib::Request&, httplib::Response& res) {
        // Only the header is set and nothing is compressed here: FILE must already hold gzip data.
        if (gzip) res.set_header("Content-Encoding", "gzip");
        res.set_content_provider(
            size, gzip ? "application/json" : "application/java-archive",
            [fd](size_t offset, size_t length, httplib::DataSink& sink) {
                // Sends at most 1 MiB per call, and httplib calls again from the new offset. A
                // file of 2.5 MiB goes out as 1, 1 and 0.5 MiB, if each read is full.
                std::vector<char> buffer(std::min<size_t>(length, 1 << 20));
                // pread takes its own offset and leaves the descriptor's position alone, so
                // requests served at the same time can share one fd.
                const ssize_t count =
                    ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
                // A read error or an early end of the file returns false, which breaks off the
                // response.
                return count > 0 && sink.write(buffer.data(), static_cast<size_t>(count));
            });
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    // std::endl flushes, so a caller reading through a pipe gets the port before the next call
    // blocks.
    std::cout << port << std::endl;
    return server.listen_after_bind() ? 0 : 1;
}

int fetch(const std::string& base, const std::string& path, const std::string& size,
          const std::string& hash) {
    // No application event loop runs here, so a queue has to be installed before the download
    // starts.
    platform::tasks::setMainQueue(std::make_shared<test_support::SerialQueue>());
    const auto start = std::chrono::steady_clock::now();
    try {
        // FileModel takes the hash before the size, the reverse of the command line's order.
        update_client::FileDownloadService(base).downloadFile(
            path, update_client::FileModel(path, hash, std::stoll(size)));
    } catch (const platform::ErrorException& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    std::printf("%.3f %ld\n", elapsed.count(), peakKiB());
    return 0;
}

int manifest(const std::string& base) {
    platform::tasks::setMainQueue(std::make_shared<test_support::SerialQueue>());
    using Response = platform::http::DataResponse<update_client::LoaderModel>;
    // Turns the callback into a blocking call: the callback resumes a copy of `done`, and wait()
    // below returns what it was given. As this thread is blocked meanwhile, the main queue must
    // not depend on it to run the callback.
    const platform::tasks::Continuation<Response> done;
    platform::http::Session::shared()
        .request(base)
        ->validate()
        .responseDecodable<update_client::LoaderModel>(
            platform::tasks::mainQueue(),
            [done](Response response) { done.resume(std::move(response)); });
    const Response response = done.wait();
    // Null when the answer decoded as a manifest, in which case a fixed text is printed instead of
    // an error.
    const auto* error = std::get_if<platform::ErrorPtr>(&response.result);
    std::printf("%ld %s\n", peakKiB(),
                error ? (*error)->localizedDescription().c_str() : "(a manifest)");
    // An error is a result to print here, not a failure of the run, so the exit status is 0 either
    // way.
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    // A fourth argument other than "gzip" is accepted and serves the file plainly.
    if (mode == "serve" && (argc == 3 || argc == 4)) {
        return serve(argv[2], argc == 4 && std::string(argv[3]) == "gzip");
    }
    if (mode == "fetch" && argc == 6) return fetch(argv[2], argv[3], argv[4], argv[5]);
    if (mode == "manifest" && argc == 3) return manifest(argv[2]);
    std::cerr << "usage: download_harness serve FILE [gzip] | fetch BASE PATH SIZE HASH | "
                 "manifest BASE\n";
    // Status 2 marks wrong usage, apart from the 1 that a failed serve or fetch returns.
    return 2;
}
