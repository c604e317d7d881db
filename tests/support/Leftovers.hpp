#pragma once

#include <filesystem>

namespace test_support {

// What the fixtures have made and not yet taken away, so that a test program that ends without
// unwinding (at a deadline) can still take it away. An entry belongs to the process that noted it:
// a forked child takes away only what it made itself, never what its parent still uses.
void noteFolder(const std::filesystem::path& folder);
void forgetFolder(const std::filesystem::path& folder);
void noteMount(const std::filesystem::path& mountPoint);
void forgetMount(const std::filesystem::path& mountPoint);

// Removes the folder with everything in it, also where its owner took away its own write access,
// but never across a mount: a mount point inside (a bind mount of a folder kept elsewhere, say) is
// left unentered, and so are the folders that hold it. Symbolic links are removed, not followed.
void removeFolder(const std::filesystem::path& folder) noexcept;

// Ends this process at once with `status`, as std::_Exit does, but without leaving what it noted
// behind: its mounts are detached, then its folders removed. A thread of its own that still runs
// could go on writing in them, so the folders are removed by a process of their own once this one
// has ended.
[[noreturn]] void exitWithoutLeftovers(int status) noexcept;

}  // namespace test_support
