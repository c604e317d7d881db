#pragma once

#include <filesystem>

namespace test_support {

// Faults of a file system made for the scope by a mount at `folder`; mounted() is false where this
// process may not mount, and the test then skips.
class ScopedMount {
public:
    ~ScopedMount() { unmount(); }
    ScopedMount(const ScopedMount&) = delete;
    ScopedMount& operator=(const ScopedMount&) = delete;

    bool mounted() const { return mounted_; }

protected:
    explicit ScopedMount(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // Also where a descriptor is still open inside: the mount is then detached from the folder at
    // once, and ends when no longer used.
    void unmount();

    std::filesystem::path folder_;
    bool mounted_ = false;
};

// A file system of 64 KiB at `folder`, made when missing: a disk that fills.
class ScopedSmallDisk final : public ScopedMount {
public:
    explicit ScopedSmallDisk(const std::filesystem::path& folder);
};

// What `source` holds, seen read-only at the existing `folder` (the same folder will do).
class ScopedReadOnlyView final : public ScopedMount {
public:
    ScopedReadOnlyView(const std::filesystem::path& source, const std::filesystem::path& folder);
};

// Whether something is mounted at `folder` in this process's mount namespace.
bool mountedAt(const std::filesystem::path& folder);

}  // namespace test_support
