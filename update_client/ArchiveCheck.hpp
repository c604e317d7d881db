#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/http/DownloadRequest.hpp"
#include "update_client/FileModel.hpp"

namespace update_client {

// Checks a launcher archive against its manifest entry while it arrives: its length in bytes
// first, then its digest, computed over the pieces as they pass. A body that grows past the
// entry's `size` is refused at once, so with a negative `size` at its first byte. The digest's
// algorithm follows from the form of `hash`: 32, 40, 64 or 128 hexadecimal digits (either case) are
// MD5, SHA-1, SHA-256 or SHA-512; any other form cannot match. The error says which check failed.
class ArchiveCheck final : public platform::http::BodyCheck {
public:
    explicit ArchiveCheck(const FileModel& entry);

    void restart() override;
    platform::ErrorPtr take(std::string_view bytes) override;
    platform::ErrorPtr verdict() override;

private:
    struct ContextFree {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };

    const std::int64_t size_;
    const std::string hash_;
    const EVP_MD* const algorithm_;  // none for a form that cannot match
    std::unique_ptr<EVP_MD_CTX, ContextFree> context_;
    std::uint64_t received_ = 0;
    platform::ErrorPtr digestFailure_;
};

}  // namespace update_client
