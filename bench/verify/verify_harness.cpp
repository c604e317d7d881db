// Runs the download's archive check over a file, read as a download hands it over but in large
// pieces, and prints "<ok|mismatch> <seconds> <peak RSS in KiB>".
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "update_client/ArchiveCheck.hpp"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: verify_harness FILE SIZE HASH\n";
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    update_client::ArchiveCheck check(
        update_client::FileModel("bench", argv[3], std::strtoll(argv[2], nullptr, 10)));
    const int file = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        std::perror(argv[1]);
        return 2;
    }
    // Page-aligned: the kernel copies into it several times faster than into a heap vector.
    constexpr size_t kPiece = 1 << 20;
    const std::unique_ptr<char, decltype(&std::free)> buffer(
        static_cast<char*>(std::aligned_alloc(4096, kPiece)), &std::free);
    platform::ErrorPtr error;
    for (ssize_t count; !error && (count = ::read(file, buffer.get(), kPiece)) > 0;) {
        error = check.take(std::string_view(buffer.get(), static_cast<size_t>(count)));
    }
    ::close(file);
    if (!error) error = check.verdict();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%s %.3f %ld\n", error ? "mismatch" : "ok", elapsed.count(), usage.ru_maxrss);
    return error ? 1 : 0;
}
