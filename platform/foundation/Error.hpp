#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace platform {

// The one error base. Errors are immutable and travel by shared reference, so an error may stand
// inside another one and be handed between threads.
class Error {
public:
    virtual ~Error() = default;

    virtual std::string domain() const = 0;
    virtual long code() const = 0;
    // Kinds without a text of their own get the generic description, which names domain and code.
    virtual std::string localizedDescription() const;
};

using ErrorPtr = std::shared_ptr<const Error>;

// An error given by its three values; with no description the generic one stands.
class BasicError final : public Error {
public:
    BasicError(std::string domain, long code, std::optional<std::string> description);

    std::string domain() const override { return domain_; }
    long code() const override { return code_; }
    std::string localizedDescription() const override;

private:
    std::string domain_;
    long code_;
    std::optional<std::string> description_;
};

// A failed system call: the errno domain, the error's number, and a text that names what was done
// to which path or program, e.g. "Could not create the folder “/home/u/Tolvera”: File exists".
ErrorPtr systemError(std::error_code code, std::string_view action);

// Text from outside (a server's, a file's) as an error description may hold it: at most
// `kExcerptLength` characters, cut with "…" where it was longer, so that no peer can make a
// message of megabytes.
inline constexpr size_t kExcerptLength = 200;
std::string excerpt(std::string_view text);

// The exception that carries an Error out of a throwing operation.
class ErrorException : public std::exception {
public:
    explicit ErrorException(ErrorPtr error);

    const ErrorPtr& error() const noexcept { return error_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    ErrorPtr error_;
    std::string what_;
};

[[noreturn]] void raise(ErrorPtr error);

}  // namespace platform
