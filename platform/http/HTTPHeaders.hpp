#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Bundle.hpp"

namespace platform::http {

struct HTTPHeader {
    std::string name;
    std::string value;
};

// Header fields in their order; names compare without regard to letter case.
class HTTPHeaders {
public:
    HTTPHeaders() = default;
    HTTPHeaders(std::initializer_list<HTTPHeader> headers);

    // Replaces the value of a field of that name, or adds the field at the end.
    void update(std::string name, std::string value);
    std::optional<std::string> value(std::string_view name) const;

    const std::vector<HTTPHeader>& fields() const { return fields_; }

private:
    std::vector<HTTPHeader> fields_;
};

// The default header fields, which go with every request that does not set them itself. What
// they take from outside (variables, the bundle's information, the process's name) comes without
// its control characters, so that none of it can end a field and start another.
// "br;q=1.0, gzip;q=0.9, deflate;q=0.8": the encodings whose answers the client decodes.
std::string defaultAcceptEncoding();
// The user's preferred languages as language tags: the entries of LANGUAGE, then the messages
// locale (LC_ALL, else LC_MESSAGES, else LANG); at most six, with qualities 1.0 down to 0.5.
std::string defaultAcceptLanguage();
// "<executable>/<version> (<identifier>; build:<build>; <system> <x.y.z>) <client>/<version>",
// from the bundle's information; a value that is missing reads "Unknown".
std::string defaultUserAgent(const Bundle& bundle);

}  // namespace platform::http
