#include "tests/support/Mounts.hpp"

#include <sched.h>
#include <sys/mount.h>

#include "tests/support/Leftovers.hpp"

namespace test_support {

namespace {

// A program that mounts does so in a mount namespace of its own, made before main, so that a mount
// it leaves when it crashes or is killed goes with it. Where it may not make one (not root), it
// goes on in the machine's own, where it cannot mount either.
bool enterOwnMountNamespace() {
    return ::unshare(CLONE_NEWNS) == 0 &&
           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

[[maybe_unused]] const bool ownMountNamespace = enterOwnMountNamespace();

}  // namespace

ScopedMount::~ScopedMount() {
    if (mounted_) {
        ::umount(folder_.c_str());
        forgetMount(folder_);
    }
}

ScopedSmallDisk::ScopedSmallDisk(const std::filesystem::path& folder) : ScopedMount(folder) {
    std::filesystem::create_directories(folder);
    mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") == 0;
    if (mounted_) noteMount(folder_);
}

ScopedReadOnlyView::ScopedReadOnlyView(const std::filesystem::path& source,
                                       const std::filesystem::path& folder)
    : ScopedMount(folder) {
    mounted_ = ::mount(source.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0;
    // A bind mount takes the read-only flag only when mounted again.
    if (mounted_ &&
        ::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        ::umount(folder.c_str());
        mounted_ = false;
    }
    if (mounted_) noteMount(folder_);
}

}  // namespace test_support
