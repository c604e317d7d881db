// Checks one archive against its length and digest as the download step does, then prints
// "<ok|mismatch> <seconds> <peak RSS in KiB>".
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "installer/ArchiveCheck.hpp"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: verify_harness FILE SIZE HASH\n";
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const auto error =
        installer::checkArchive(argv[1], std::strtoll(argv[2], nullptr, 10), argv[3]);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%s %.3f %ld\n", error ? "mismatch" : "ok", elapsed.count(), usage.ru_maxrss);
    return error ? 1 : 0;
}
