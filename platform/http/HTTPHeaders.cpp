/*
 * Finds and replaces header fields by name without regard to case, and builds the texts of the
 * default fields. Lists of encodings and languages go through withQualities, which lowers the
 * preference with each place, while the user agent joins bundle values, the process's name, the
 * system's version and libcurl's. Text taken from variables, the bundle or the process passes
 * through withoutControls before it enters a field. The default texts are built afresh on each
 * call and nothing is cached here.
 */
#include "platform/http/HTTPHeaders.hpp"

#include <curl/curl.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <utility>

#if defined(__APPLE__)
#include <stdlib.h>
#include <sys/sysctl.h>
#endif

namespace platform::http {

namespace {

// The sizes are compared first because std::equal reads as many characters from `b` as `a` holds.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The cast matters: std::tolower is undefined for negative values, which a plain
               // char beyond ASCII may be.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The quality of the item at `index`: 1.0 less a tenth per place, in the shortest form that
// reads back as the same number, with at least one digit after the point.
std::string quality(size_t index) {
    const double value = 1.0 - static_cast<double>(index) * 0.1;
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    std::string text(buffer, end);
    // to_chars writes 1.0 as "1", so the point is added by hand: index 0 gives "1.0", index 3
    // gives "0.7".
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

// An empty list gives an empty text. Items must number eleven at most: index 10 reads "0.0" and
// the next would fall below zero. The callers pass three encodings or up to six languages.
std::string withQualities(const std::vector<std::string>& items) {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += ", ";
        text += items[i] + ";q=" + quality(i);
    }
    return text;
}

// "ru_RU.UTF-8@euro" -> "ru-RU"; none for the C and POSIX locales.
std::optional<std::string> languageTag(std::string_view locale) {
    // Without either mark the search gives npos and the whole name stays. Cutting before the
    // comparison makes "C.UTF-8" count as "C".
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale.empty() || locale == "C" || locale == "POSIX") return std::nullopt;
    std::string tag(locale);
    std::replace(tag.begin(), tag.end(), '_', '-');
    return tag;
}

// A text from outside as a header field may hold it: a control character there (a line break
// above all) could end the field and start another one.
std::string withoutControls(std::string_view text) {
    std::string kept;
    // The ASCII controls only, whatever the locale says: the bytes of UTF-8 text stay.
    for (const char c : text) {
        // Without the cast, UTF-8 bytes would be negative where char is signed, and so be dropped
        // as less than 0x20.
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) kept += c;
    }
    return kept;
}

// An unset variable and an empty one read the same here.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? withoutControls(value) : "";
}

std::string systemNameAndVersion() {
    unsigned numbers[3] = {0, 0, 0};
    std::string release;
#if defined(__APPLE__)
    const std::string name = "macOS";
    char version[64] = {};
    size_t size = sizeof version;
    // On failure `release` stays empty and the version reads 0.0.0.
    if (sysctlbyname("kern.osproductversion", version, &size, nullptr, 0) == 0) release = version;
#else
    utsname system{};
    uname(&system);
    const std::string name = withoutControls(system.sysname);
    release = system.release;
#endif
    // "6.1.0-18-amd64" -> 6, 1, 0: the leading numbers, a missing one reading 0.
    const char* next = release.data();
    const char* const end = release.data() + release.size();
    for (unsigned& number : numbers) {
        // from_chars leaves `number` at 0 when no digits follow, so "14.5" gives 14, 5, 0.
        const auto parsed = std::from_chars(next, end, number);
        if (parsed.ec != std::errc()) break;
        next = parsed.ptr;
        if (next == end || *next != '.') break;
        ++next;
    }
    return name + " " + std::to_string(numbers[0]) + "." + std::to_string(numbers[1]) + "." +
           std::to_string(numbers[2]);
}

std::string processName() {
#if defined(__APPLE__)
    const char* invoked = getprogname();
#else
    const char* invoked = program_invocation_name;
#endif
    const std::string_view name = invoked != nullptr ? invoked : "";
    // Without a slash rfind gives npos, and adding 1 wraps to 0, which keeps the whole name.
    return withoutControls(name.substr(name.rfind('/') + 1));
}

}  // namespace

HTTPHeaders::HTTPHeaders(std::initializer_list<HTTPHeader> headers) {
    // Going through update keeps names unique: a repeated name holds its first place and takes the
    // last value.
    for (const HTTPHeader& header : headers) update(header.name, header.value);
}

void HTTPHeaders::update(std::string name, std::string value) {
    const auto found = std::find_if(fields_.begin(), fields_.end(), [&](const HTTPHeader& field) {
        return sameName(field.name, name);
    });
    if (found != fields_.end()) {
        // Only the value changes; the field keeps its place and the spelling of its name.
        found->value = std::move(value);
    } else {
        fields_.push_back({std::move(name), std::move(value)});
    }
}

std::optional<std::string> HTTPHeaders::value(std::string_view name) const {
    for (const HTTPHeader& field : fields_) {
        if (sameName(field.name, name)) return field.value;
    }
    return std::nullopt;
}

std::string defaultAcceptEncoding() {
    return withQualities({"br", "gzip", "deflate"});
}

std::string defaultAcceptLanguage() {
    std::vector<std::string> entries;
    const std::string list = environment("LANGUAGE");
    for (size_t start = 0; start <= list.size();) {
        const size_t colon = std::min(list.find(':', start), list.size());
        // "de:fr" gives "de" from 0 to 2, then "fr" from 3 to 5, and start = 6 ends the loop. An
        // empty LANGUAGE yields one empty entry, which languageTag drops.
        entries.push_back(list.substr(start, colon - start));
        start = colon + 1;
    }
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const std::string value = environment(variable); !value.empty()) {
            entries.push_back(value);
            break;
        }
    }
    std::vector<std::string> tags;
    for (const std::string& entry : entries) {
        const auto tag = languageTag(entry);
        // Compared as tags, not as raw entries: "de_DE" and "de_DE.UTF-8" both become "de-DE" and
        // are listed once.
        if (tag && std::find(tags.begin(), tags.end(), *tag) == tags.end()) tags.push_back(*tag);
        if (tags.size() == 6) break;
    }
    // A system without a language of its own speaks English.
    if (tags.empty()) tags.push_back("en");
    return withQualities(tags);
}

std::string defaultUserAgent(const Bundle& bundle) {
    const auto info = [&](const char* key) {
        return withoutControls(bundle.infoValue(key).value_or("Unknown"));
    };
    const auto executableName = bundle.infoValue("CFBundleExecutable");
    // Only a missing key falls back to the process's name; a name left empty after cleaning
    // becomes "Unknown" below.
    std::string executable = executableName ? withoutControls(*executableName) : processName();
    if (executable.empty()) executable = "Unknown";
    return executable + "/" + info("CFBundleShortVersionString") + " (" +
           info("CFBundleIdentifier") + "; build:" + info("CFBundleVersion") + "; " +
           systemNameAndVersion() + ") libcurl/" + curl_version_info(CURLVERSION_NOW)->version;
}

}  // namespace platform::http
