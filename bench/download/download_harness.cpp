// The two halves of the download benchmark.
//   download_harness serve FILE       serves FILE to every GET on 127.0.0.1; prints the port
//   download_harness fetch BASE PATH  downloads BASE/PATH with FileDownloadService into
//                                     $HOME/Tolvera/Tolvera.jar; prints "<seconds> <peak RSS KiB>"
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

#include "platform/tasks/Executor.hpp"
#include "platform/tasks/SerialQueue.hpp"
#include "update_client/FileDownloadService.hpp"

namespace {

int serve(const char* file) {
    const int fd = ::open(file, O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0) {
        std::perror(file);
        return 1;
    }
    const auto size = static_cast<size_t>(status.st_size);
    httplib::Server server;
    server.Get(".*", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(
            size, "application/java-archive",
            [fd](size_t offset, size_t length, httplib::DataSink& sink) {
                std::vector<char> buffer(std::min<size_t>(length, 1 << 20));
                const ssize_t count =
                    ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
                return count > 0 && sink.write(buffer.data(), static_cast<size_t>(count));
            });
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::cout << port << std::endl;
    return server.listen_after_bind() ? 0 : 1;
}

int fetch(const std::string& base, const std::string& path) {
    platform::tasks::setMainQueue(std::make_shared<platform::tasks::SerialQueue>());
    const auto start = std::chrono::steady_clock::now();
    try {
        update_client::FileDownloadService(base).downloadFile(path);
    } catch (const platform::ErrorException& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%.3f %ld\n", elapsed.count(), usage.ru_maxrss);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "serve" && argc == 3) return serve(argv[2]);
    if (mode == "fetch" && argc == 4) return fetch(argv[2], argv[3]);
    std::cerr << "usage: download_harness serve FILE | fetch BASE PATH\n";
    return 2;
}
