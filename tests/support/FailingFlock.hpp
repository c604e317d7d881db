#pragma once

namespace test_support {

// Every flock() of this process fails with `error` for the scope, as on a file system that has no
// locks (ENOLCK) or does not offer them (EOPNOTSUPP). Not for tests that run side by side in one
// process.
class ScopedFailingFlock {
public:
    explicit ScopedFailingFlock(int error);
    ~ScopedFailingFlock();
    ScopedFailingFlock(const ScopedFailingFlock&) = delete;
    ScopedFailingFlock& operator=(const ScopedFailingFlock&) = delete;

private:
    int previous_;
};

}  // namespace test_support
