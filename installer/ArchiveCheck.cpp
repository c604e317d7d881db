/*
 * Compares a file on disk with an expected length and hexadecimal digest, and answers the first
 * disagreement as an error or null when there is none. The cheap tests come first: the length,
 * then the form of the digest, which also picks the algorithm, and only then a read of the whole
 * file. The computed digest is lowercase text, so the expected one is lowered before the two are
 * compared. No state is kept between calls.
 */
#include "installer/ArchiveCheck.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/FileManager.hpp"

namespace fs = std::filesystem;

namespace installer {

namespace {

constexpr const char* kDomain = "Tolvera_Duder.ArchiveCheck";
constexpr const char* kMismatch =
    "The downloaded launcher archive does not match the manifest entry: ";

// The first three travel through mismatch(); unreadable is for a file whose length cannot be had.
// A failure while the digest is being read comes back from systemError instead, under that
// function's domain.
enum Code : long { lengthDiffers = 1, digestDiffers = 2, unknownDigestForm = 3, unreadable = 4 };

platform::ErrorPtr mismatch(Code code, const std::string& detail) {
    return std::make_shared<platform::BasicError>(kDomain, code, kMismatch + detail);
}

struct Algorithm {
    const EVP_MD* md;
    const char* name;
};

// Goes by length alone once the digits are checked, two digits to a byte: 64 digits are 32 bytes,
// so SHA-256. An empty string passes the digit test, because all_of holds for no elements, and is
// turned away by the default branch.
std::optional<Algorithm> algorithmFor(const std::string& hash) {
    if (!std::all_of(hash.begin(), hash.end(), [](unsigned char c) { return std::isxdigit(c); })) {
        return std::nullopt;
    }
    switch (hash.size()) {
        case 32:
            return Algorithm{EVP_md5(), "MD5"};
        case 40:
            return Algorithm{EVP_sha1(), "SHA-1"};
        case 64:
            return Algorithm{EVP_sha256(), "SHA-256"};
        case 128:
            return Algorithm{EVP_sha512(), "SHA-512"};
        default:
            return std::nullopt;
    }
}

// Covers every return from digestOf. A failed open leaves -1 here, which must not reach close.
struct FileCloser {
    int fd;
    ~FileCloser() {
        if (fd >= 0) ::close(fd);
    }
};

struct DigestFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// The lowercase hexadecimal digest of the file, or the error that kept it from being read.
std::string digestOf(const fs::path& file, const EVP_MD* md, platform::ErrorPtr& error) {
    const FileCloser in{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0) {
        error = platform::systemError(std::error_code(errno, std::generic_category()),
                                      "Could not read " + platform::quoted(file));
        return {};
    }
#if defined(POSIX_FADV_SEQUENTIAL)
    ::posix_fadvise(in.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    const std::unique_ptr<EVP_MD_CTX, DigestFree> context(EVP_MD_CTX_new());
    EVP_DigestInit_ex(context.get(), md, nullptr);
    std::vector<unsigned char> buffer(1 << 20);
    for (;;) {
        const ssize_t count = ::read(in.fd, buffer.data(), buffer.size());
        if (count == 0) break;
        if (count < 0) {
            // A read interrupted by a signal has not failed, so it is tried again.
            if (errno == EINTR) continue;
            error = platform::systemError(std::error_code(errno, std::generic_category()),
                                          "Could not read " + platform::quoted(file));
            return {};
        }
        // Only the first count bytes are fresh; a short read leaves older data in the rest of the
        // buffer.
        EVP_DigestUpdate(context.get(), buffer.data(), static_cast<size_t>(count));
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest.data(), &length);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first, then low: the byte 0xAF becomes "af".
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 0xf];
    }
    return text;
}

std::string lowercase(std::string text) {
    // The parameter is unsigned char because tolower is undefined for negative values other than
    // EOF, which a plain char may hold.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

platform::ErrorPtr checkArchive(const fs::path& archive, std::int64_t size,
                                const std::string& hash) {
    std::error_code ec;
    const auto length = fs::file_size(archive, ec);
    if (ec) {
        return std::make_shared<platform::BasicError>(
            kDomain, unreadable,
            "The downloaded launcher archive could not be read: " + platform::quoted(archive) +
                ": " + ec.message());
    }
    // The sign is tested before the cast, since -1 as an unsigned number would be a huge length.
    if (size < 0 || length != static_cast<std::uintmax_t>(size)) {
        return mismatch(lengthDiffers, "expected " + std::to_string(size) + " bytes, received " +
                                           std::to_string(length) + " bytes.");
    }
    const auto algorithm = algorithmFor(hash);
    if (!algorithm) {
        return mismatch(unknownDigestForm,
                        "the digest “" + hash +
                            "” is not a hexadecimal MD5, SHA-1, SHA-256 or SHA-512 digest.");
    }
    platform::ErrorPtr error;
    const std::string actual = digestOf(archive, algorithm->md, error);
    // Looked at before the text: a failed read returns an empty string, which would otherwise be
    // reported as a differing digest.
    if (error) return error;
    if (actual != lowercase(hash)) {
        return mismatch(digestDiffers, std::string("expected ") + algorithm->name + " digest " +
                                           lowercase(hash) + ", computed " + actual + ".");
    }
    return nullptr;
}

}  // namespace installer
