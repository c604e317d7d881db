/*
 * Counts and hashes an archive's bytes as they arrive and compares both with the manifest entry at
 * the end. The constructor picks the algorithm from the hash text and calls restart, which sets up
 * a fresh count and digest context; take adds each piece, and verdict gives the final answer. A
 * null result means no objection. A failure inside OpenSSL is kept in digestFailure_ until
 * verdict, so it is reported apart from a digest that differs. A new body needs a restart first,
 * because verdict finalizes the context.
 */
#include "update_client/ArchiveCheck.hpp"

#include <openssl/err.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace update_client {

namespace {

constexpr const char* kDomain = "Tolvera_Duder.ArchiveCheck";
constexpr const char* kMismatch =
    "The downloaded launcher archive does not match the manifest entry: ";

enum Code : long { lengthDiffers = 1, digestDiffers = 2, unknownDigestForm = 3, digestFailed = 4 };

platform::ErrorPtr mismatch(Code code, const std::string& detail) {
    return std::make_shared<platform::BasicError>(kDomain, code, kMismatch + detail);
}

// Chooses by digit count, two digits per digest byte: 64 digits mean 32 bytes, so SHA-256. An
// empty text passes the digit test but has length 0 and ends in the default, as any other unlisted
// length does. The returned objects belong to OpenSSL and are not freed here.
const EVP_MD* algorithmFor(const std::string& hash) {
    if (!std::all_of(hash.begin(), hash.end(), [](unsigned char c) { return std::isxdigit(c); })) {
        return nullptr;
    }
    switch (hash.size()) {
        case 32:
            return EVP_md5();
        case 40:
            return EVP_sha1();
        case 64:
            return EVP_sha256();
        case 128:
            return EVP_sha512();
        default:
            return nullptr;
    }
}

// Expects a non-null result of algorithmFor; of its four algorithms, the default is left for the
// 64-byte SHA-512.
const char* nameOf(const EVP_MD* algorithm) {
    switch (EVP_MD_get_size(algorithm)) {
        case 16:
            return "MD5";
        case 20:
            return "SHA-1";
        case 32:
            return "SHA-256";
        default:
            return "SHA-512";
    }
}

// The library's own reason, so that its failure never reads as a digest that differs.
platform::ErrorPtr libraryFailure(const char* call) {
    // ERR_error_string_n cuts a longer reason to fit and ends it with a null byte, so the buffer
    // can be appended as a C string.
    std::array<char, 256> reason{};
    ERR_error_string_n(ERR_get_error(), reason.data(), reason.size());
    // Empties the rest of this thread's error queue, so that a later failure does not report a
    // stale reason.
    ERR_clear_error();
    return std::make_shared<platform::BasicError>(
        kDomain, digestFailed,
        std::string("The digest of the downloaded launcher archive could not be computed: ") +
            call + " failed: " + reason.data());
}

std::string lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Writes two digits for every byte, high half first, so leading zeros survive: 0x0a becomes "0a".
// The digits are lowercase, which is why verdict lowercases the manifest's hash before comparing.
std::string hexadecimal(const unsigned char* bytes, unsigned int length) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0xf];
    }
    return text;
}

}  // namespace

ArchiveCheck::ArchiveCheck(const FileModel& entry)
    : size_(entry.size()), hash_(entry.hash()), algorithm_(algorithmFor(entry.hash())) {
    restart();
}

// Leaves one of three states: no algorithm and no context, a recorded digestFailure_, or an
// initialized context. take and verdict rely on this when they use context_.
void ArchiveCheck::restart() {
    received_ = 0;
    digestFailure_ = nullptr;
    context_.reset();
    if (!algorithm_) return;
    context_.reset(EVP_MD_CTX_new());
    if (!context_) {
        digestFailure_ = libraryFailure("EVP_MD_CTX_new");
    } else if (EVP_DigestInit_ex(context_.get(), algorithm_, nullptr) != 1) {
        digestFailure_ = libraryFailure("EVP_DigestInit_ex");
    }
}

platform::ErrorPtr ArchiveCheck::take(std::string_view bytes) {
    // Counted before the test, so the piece that crosses the limit is refused itself: with a size
    // of 10, pieces of 6 and 5 bytes make 11, and the second returns the error.
    received_ += bytes.size();
    // No body is as long as a negative size, so its first byte is already one too many.
    if (size_ < 0 || received_ > static_cast<std::uint64_t>(size_)) {
        return mismatch(lengthDiffers,
                        "expected " + std::to_string(size_) + " bytes, received more than that.");
    }
    // A digest failure is stored rather than returned, and later pieces skip the digest but are
    // still counted, so verdict can report a wrong length first.
    if (context_ && !digestFailure_ &&
        EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()) != 1) {
        digestFailure_ = libraryFailure("EVP_DigestUpdate");
    }
    return nullptr;
}

platform::ErrorPtr ArchiveCheck::verdict() {
    // The sign is tested before the cast, since -1 would turn into the largest 64-bit value. Here
    // a body that is too short is caught; take has already refused one that is too long.
    if (size_ < 0 || received_ != static_cast<std::uint64_t>(size_)) {
        return mismatch(lengthDiffers, "expected " + std::to_string(size_) + " bytes, received " +
                                           std::to_string(received_) + " bytes.");
    }
    if (!algorithm_) {
        return mismatch(unknownDigestForm,
                        "the digest “" + platform::excerpt(hash_) +
                            "” is not a hexadecimal MD5, SHA-1, SHA-256 or SHA-512 digest.");
    }
    if (digestFailure_) return digestFailure_;
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    // Past the checks above, the context is initialized and has taken every piece.
    if (EVP_DigestFinal_ex(context_.get(), digest.data(), &length) != 1) {
        return libraryFailure("EVP_DigestFinal_ex");
    }
    const std::string actual = hexadecimal(digest.data(), length);
    if (actual != lowercase(hash_)) {
        return mismatch(digestDiffers, std::string("expected ") + nameOf(algorithm_) + " digest " +
                                           lowercase(hash_) + ", computed " + actual + ".");
    }
    return nullptr;
}

}  // namespace update_client
