#include "tests/support/Leftovers.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace fs = std::filesystem;

namespace test_support {

namespace {

struct Entry {
    pid_t maker;
    fs::path path;
};

struct Registry {
    Registry() {
        // A child forked while another thread holds the lock would never get it.
        pthread_atfork([] { registry().mutex.lock(); }, [] { registry().mutex.unlock(); },
                       [] { registry().mutex.unlock(); });
    }

    static Registry& registry() {
        static Registry instance;
        return instance;
    }

    std::mutex mutex;
    std::vector<Entry> folders;
    std::vector<Entry> mounts;
};

void note(std::vector<Entry> Registry::*entries, const fs::path& path) {
    Registry& registry = Registry::registry();
    const std::lock_guard lock(registry.mutex);
    (registry.*entries).push_back({::getpid(), path});
}

void forget(std::vector<Entry> Registry::*entries, const fs::path& path) {
    Registry& registry = Registry::registry();
    const std::lock_guard lock(registry.mutex);
    auto& list = registry.*entries;
    // The latest, should the same path stand twice (a mount over a mount).
    const auto found = std::find_if(list.rbegin(), list.rend(),
                                    [&](const Entry& entry) { return entry.path == path; });
    if (found != list.rend()) list.erase(std::next(found).base());
}

}  // namespace

void noteFolder(const fs::path& folder) {
    note(&Registry::folders, folder);
}

void forgetFolder(const fs::path& folder) {
    forget(&Registry::folders, folder);
}

void noteMount(const fs::path& mountPoint) {
    note(&Registry::mounts, mountPoint);
}

void forgetMount(const fs::path& mountPoint) {
    forget(&Registry::mounts, mountPoint);
}

void removeFolder(const fs::path& folder) noexcept {
    std::error_code ec;
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(folder, ec);
}

void exitWithoutLeftovers(int status) noexcept {
    std::vector<fs::path> mounts, folders;
    {
        Registry& registry = Registry::registry();
        const std::lock_guard lock(registry.mutex);
        const pid_t self = ::getpid();
        for (const Entry& entry : registry.mounts) {
            if (entry.maker == self) mounts.push_back(entry.path);
        }
        for (const Entry& entry : registry.folders) {
            if (entry.maker == self) folders.push_back(entry.path);
        }
    }
    // The latest first: a mount inside another, a folder inside another.
    std::reverse(mounts.begin(), mounts.end());
    std::reverse(folders.begin(), folders.end());
    for (const fs::path& mountPoint : mounts) ::umount2(mountPoint.c_str(), MNT_DETACH);
    if (folders.empty()) std::_Exit(status);
    int ended[2];
    const pid_t remover = ::pipe2(ended, O_CLOEXEC) == 0 ? ::fork() : -1;
    if (remover > 0) std::_Exit(status);
    if (remover == 0) {
        // Reading ends once the last thread of this process has gone: it held the other end.
        ::close(ended[1]);
        char byte;
        while (::read(ended[0], &byte, 1) < 0 && errno == EINTR) {
        }
    }
    // Where no remover could be started, this process removes them itself, as far as it can.
    for (const fs::path& folder : folders) removeFolder(folder);
    std::_Exit(remover == 0 ? EXIT_SUCCESS : status);
}

}  // namespace test_support
