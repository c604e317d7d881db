#pragma once

#include <string>

#include "platform/foundation/Error.hpp"

namespace update_client {

// The program's one error type: each case names the failed action, and its message is the user's
// sentence. As a plain error it has no description of its own, so the generic one applies.
class ResourceError final : public platform::Error {
public:
    // The numbers are the error codes: the cases that carry an underlying error come first.
    enum class Case {
        createFolder = 0,
        copyJava = 1,
        unzipJava = 2,
        failedDownloadLoaderModel = 3,
        failedToRunLauncher = 4,
        timeoutRequest = 5,
        getJavaZipURL = 6,
        failedToGetFirstObjectFromLoaderModel = 7,
        failedGetLoaderModel = 8,
    };

    static ResourceError createFolder(platform::ErrorPtr underlying);
    static ResourceError copyJava(platform::ErrorPtr underlying);
    static ResourceError unzipJava(platform::ErrorPtr underlying);
    static ResourceError failedDownloadLoaderModel(platform::ErrorPtr underlying);
    static ResourceError failedToRunLauncher(platform::ErrorPtr underlying);
    static ResourceError timeoutRequest(platform::ErrorPtr underlying);
    static ResourceError getJavaZipURL();
    static ResourceError failedToGetFirstObjectFromLoaderModel();
    static ResourceError failedGetLoaderModel();

    Case kind() const { return case_; }
    // The carried error; none for the three cases without one.
    const platform::ErrorPtr& underlying() const { return underlying_; }

    // The user's text: the fixed text, then the underlying error's description where there is one.
    std::string message() const;

    std::string domain() const override;
    long code() const override { return static_cast<long>(case_); }

    // Throws this case as a platform::ErrorException.
    [[noreturn]] void raise() const;

private:
    ResourceError(Case kind, platform::ErrorPtr underlying);

    Case case_;
    platform::ErrorPtr underlying_;
};

}  // namespace update_client
