#include "tests/support/Mounts.hpp"

#include <sched.h>
#include <sys/mount.h>

#include <fstream>
#include <sstream>
#include <string>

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

void ScopedMount::unmount() {
    if (!mounted_) return;
    // Forgotten only once gone, so that a program ended at a deadline still detaches it.
    if (::umount(folder_.c_str()) != 0 && ::umount2(folder_.c_str(), MNT_DETACH) != 0) return;
    forgetMount(folder_);
    mounted_ = false;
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
    if (!mounted_) return;
    // Still writable until the remount: a program ended before then must not remove its folder's
    // content through it.
    noteMount(folder_);
    // A bind mount takes the read-only flag only when mounted again.
    if (::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        unmount();
    }
}

bool mountedAt(const std::filesystem::path& folder) {
    std::ifstream in("/proc/self/mountinfo");
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string field;
        // The fifth field is the mount point.
        for (int i = 0; i < 5; ++i) fields >> field;
        if (field == folder.string()) return true;
    }
    return false;
}

}  // namespace test_support
