/*
 * Decides whether a text can be used as a URL unchanged. Cheap checks of characters and percent
 * escapes come first, then libcurl's parser judges the structure, with the same flags that
 * Transfer uses.
 */
#include "platform/http/URLRequest.hpp"

#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <string_view>

namespace platform::http {

const HTTPMethod HTTPMethod::get{"GET"};

namespace {

bool mayStandInURL(unsigned char c) {
    return std::isalnum(c) ||
           std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(static_cast<char>(c)) !=
               std::string_view::npos;
}

bool escapesAreWhole(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        // For "%4" at the end, i + 2 equals the size and the text is refused before reading past
        // it.
        if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            return false;
        }
    }
    return true;
}

struct URLFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

}  // namespace

bool isValidURL(const std::string& text) {
    for (const unsigned char c : text) {
        // A NUL byte fails here too, so c_str() below hands libcurl the whole text.
        if (!mayStandInURL(c)) return false;
    }
    if (!escapesAreWhole(text)) return false;
    const std::unique_ptr<CURLU, URLFree> url(curl_url());
    if (!url) return false;
    // Any scheme parses; sending refuses all but HTTP and HTTPS. The path stays as written.
    return curl_url_set(url.get(), CURLUPART_URL, text.c_str(),
                        CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS) == CURLUE_OK;
}

}  // namespace platform::http
