#include "tests/support/Leftovers.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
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

// The mount that the open `descriptor` lies on. The device does not tell it: a bind mount of a
// folder shares its file system.
std::optional<std::uint64_t> mountOf(int descriptor, const struct statx& status) {
    if (status.stx_mask & STATX_MNT_ID) return status.stx_mnt_id;
    // Kernels before 5.8 tell the mount only here.
    char name[48];
    std::snprintf(name, sizeof name, "/proc/self/fdinfo/%d", descriptor);
    const int info = ::open(name, O_RDONLY | O_CLOEXEC);
    if (info < 0) return std::nullopt;
    char text[512];
    const ssize_t length = ::read(info, text, sizeof text - 1);
    ::close(info);
    if (length <= 0) return std::nullopt;
    text[length] = '\0';
    const char* field = std::strstr(text, "mnt_id:");
    if (field == nullptr) return std::nullopt;
    return std::strtoull(field + std::strlen("mnt_id:"), nullptr, 10);
}

void removeEntry(int parent, const char* name, std::uint64_t mount);

// Takes ownership of `folder`.
void removeContents(int folder, std::uint64_t mount) {
    DIR* const listing = ::fdopendir(folder);
    if (listing == nullptr) {
        ::close(folder);
        return;
    }
    while (const dirent* item = ::readdir(listing)) {
        if (std::strcmp(item->d_name, ".") != 0 && std::strcmp(item->d_name, "..") != 0) {
            removeEntry(::dirfd(listing), item->d_name, mount);
        }
    }
    ::closedir(listing);
}

// Removes `name` in `parent` with all it holds but what lies on another mount than `mount`: a
// mount point is left as it is, unentered, and so are the folders around it.
void removeEntry(int parent, const char* name, std::uint64_t mount) {
    // O_PATH: what is checked is what gets opened, without following a symbolic link or needing
    // permission to read it.
    const int entry = ::openat(parent, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (entry < 0) return;
    struct statx status;
    const bool known =
        ::statx(entry, "", AT_EMPTY_PATH, STATX_TYPE | STATX_MODE | STATX_MNT_ID, &status) == 0;
    if (known && !S_ISDIR(status.stx_mode)) {
        ::close(entry);
        ::unlinkat(parent, name, 0);
        return;
    }
    if (!known || mountOf(entry, status) != mount) {
        ::close(entry);
        return;
    }
    // Its owner may have taken away their own access.
    if ((status.stx_mode & S_IRWXU) != S_IRWXU) {
        ::fchmodat(parent, name, (status.stx_mode & 07777) | S_IRWXU, AT_SYMLINK_NOFOLLOW);
    }
    // "." opens the very folder checked, never a mount attached over it since.
    const int folder = ::openat(entry, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(entry);
    if (folder >= 0) removeContents(folder, mount);
    ::unlinkat(parent, name, AT_REMOVEDIR);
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
    const fs::path path = folder.has_filename() ? folder : folder.parent_path();
    const fs::path above = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const int parent = ::open(above.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) return;
    struct statx status;
    if (::statx(parent, "", AT_EMPTY_PATH, STATX_MNT_ID, &status) == 0) {
        // The mount the folder lies on is the one the removal keeps to.
        if (const auto mount = mountOf(parent, status)) {
            removeEntry(parent, path.filename().c_str(), *mount);
        }
    }
    ::close(parent);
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
