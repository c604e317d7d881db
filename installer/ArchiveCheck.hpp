#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/foundation/Error.hpp"

namespace installer {

// Checks a downloaded launcher archive against its manifest entry: the length in bytes first, then
// the digest over the whole file, read in pieces. The digest's algorithm follows from its form:
// 32, 40, 64 or 128 hexadecimal digits (either case) are MD5, SHA-1, SHA-256 or SHA-512; any other
// form cannot match. Answers the error that says which check failed, or none when both agree.
platform::ErrorPtr checkArchive(const std::filesystem::path& archive, std::int64_t size,
                                const std::string& hash);

}  // namespace installer
