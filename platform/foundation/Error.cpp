/*
 * Builds the error values that the rest of the program passes around, and the exception that
 * carries one out of a throwing step.
 */
#include "platform/foundation/Error.hpp"

#include <utility>

namespace platform {

std::string Error::localizedDescription() const {
    return "The operation couldn’t be completed. (" + domain() + " error " +
           std::to_string(code()) + ".)";
}

BasicError::BasicError(std::string domain, long code, std::optional<std::string> description)
    : domain_(std::move(domain)), code_(code), description_(std::move(description)) {}

std::string BasicError::localizedDescription() const {
    return description_ ? *description_ : Error::localizedDescription();
}

// The action opens the text and the system's message follows after a colon.
ErrorPtr systemError(std::error_code code, std::string_view action) {
    return std::make_shared<BasicError>("NSPOSIXErrorDomain", code.value(),
                                        std::string(action) + ": " + code.message());
}

std::string excerpt(std::string_view text) {
    size_t characters = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // A UTF-8 character starts at every byte that is not a continuation byte.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        // The count is compared before it grows, so the cut falls at the start of character 201; a
        // text of exactly 200 characters comes back whole.
        if (characters++ == kExcerptLength) return std::string(text.substr(0, i)) + "…";
    }
    return std::string(text);
}

// The text is made here because what() hands out a pointer and must not throw. It reads error_,
// which is declared first and so already set.
ErrorException::ErrorException(ErrorPtr error)
    : error_(std::move(error)), what_(error_ ? error_->localizedDescription() : std::string()) {}

void raise(ErrorPtr error) {
    throw ErrorException(std::move(error));
}

}  // namespace platform
