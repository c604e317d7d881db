#include "tests/support/FailingFlock.hpp"

#include <dlfcn.h>

#include <atomic>
#include <cerrno>

namespace {

std::atomic<int> failure{0};

}  // namespace

// Linked into a test program that uses the scope, this stands in for the C library's flock in
// the whole program, the libraries under test included.
extern "C" int flock(int fd, int operation) {
    if (const int error = failure.load()) {
        errno = error;
        return -1;
    }
    using Flock = int (*)(int, int);
    static const auto real = reinterpret_cast<Flock>(::dlsym(RTLD_NEXT, "flock"));
    return real(fd, operation);
}

namespace test_support {

ScopedFailingFlock::ScopedFailingFlock(int error) : previous_(failure.exchange(error)) {}

ScopedFailingFlock::~ScopedFailingFlock() {
    failure.store(previous_);
}

}  // namespace test_support
