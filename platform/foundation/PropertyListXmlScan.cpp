#include "platform/foundation/PropertyListXmlScan.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/foundation/PropertyListBounds.hpp"

namespace platform {

namespace {

constexpr auto npos = std::string_view::npos;

class XmlScan {
public:
    explicit XmlScan(std::string_view text) : text_(text) {}

    bool withinBounds();

private:
    bool atEnd() const { return at_ >= text_.size(); }
    char current() const { return text_[at_]; }
    bool startsWith(std::string_view prefix) const { return text_.substr(at_).starts_with(prefix); }
    void skipSpace() {
        while (!atEnd() && std::string_view(" \t\r\n").find(current()) != npos) ++at_;
    }
    void skipTo(char c) {
        while (!atEnd() && current() != c) ++at_;
    }
    // To the next of `chars`, over text in double quotes where asked.
    void skipToAny(std::string_view chars, bool overQuotes);
    // Past the next `marker`; false when there is none.
    bool pass(std::string_view marker, bool overQuotes);
    // Past a comment or document type declaration, from its '!'.
    bool passDeclaration();
    // Past the text of a value and its close tag: `tag` as libplist holds the name, its length
    // that of the name in the open tag, padded with NULs after the first one. Notes where the
    // close tag begins.
    bool passContent(std::string_view tag);

    std::string_view text_;
    std::size_t at_ = 0;
    std::size_t textEnd_ = 0;
};

void XmlScan::skipToAny(std::string_view chars, bool overQuotes) {
    while (!atEnd()) {
        if (overQuotes && current() == '"') {
            ++at_;
            skipTo('"');
            if (atEnd()) return;
        }
        if (chars.find(current()) != npos) return;
        ++at_;
    }
}

bool XmlScan::pass(std::string_view marker, bool overQuotes) {
    // libplist looks no further than the last place where the whole marker fits, and finds it
    // there too.
    while (at_ + marker.size() < text_.size() && !startsWith(marker)) {
        if (overQuotes && current() == '"') {
            ++at_;
            skipTo('"');
            if (atEnd()) return false;
        }
        ++at_;
    }
    if (at_ + marker.size() > text_.size() || !startsWith(marker)) return false;
    at_ += marker.size();
    return true;
}

bool XmlScan::passDeclaration() {
    const std::size_t left = text_.size() - at_;
    if (left > 3 && startsWith("!--")) {
        at_ += 3;
        return pass("-->", false);
    }
    if (left <= 8 || !startsWith("!DOCTYPE")) return false;
    at_ += 8;
    while (!atEnd()) {
        skipToAny(" \t\r\n[>", true);
        if (atEnd()) return false;
        if (current() == '[') return pass("]>", true);
        if (current() == '>') {
            ++at_;
            return true;
        }
        skipSpace();
    }
    return true;
}

bool XmlScan::passContent(std::string_view tag) {
    for (;;) {
        skipTo('<');
        if (atEnd() || ++at_ == text_.size()) return false;
        if (current() == '/') {
            textEnd_ = at_ - 1;
            break;
        }
        if (current() != '!' || ++at_ + 1 >= text_.size()) return false;
        if (startsWith("--")) {
            at_ += 2;
            if (!pass("-->", false)) return false;
        } else if (current() == '[' && ++at_ + 8 < text_.size() && startsWith("CDATA[")) {
            at_ += 6;
            if (!pass("]]>", false)) return false;
        } else {
            return false;
        }
    }
    ++at_;
    if (at_ + tag.size() >= text_.size()) return false;
    // As strncmp compares: equal up to the first NUL of both.
    for (std::size_t i = 0; i < tag.size(); ++i) {
        if (text_[at_ + i] != tag[i]) return false;
        if (tag[i] == '\0') break;
    }
    at_ += tag.size();
    skipSpace();
    if (atEnd() || current() != '>') return false;
    ++at_;
    return true;
}

bool XmlScan::withinBounds() {
    std::string open;           // libplist's open elements: 'p'list, 'd'ict and 'a'rray
    std::vector<char> parents;  // the containers from the top value down to the one being filled
    bool key = false;           // a dictionary's key waits for its value
    bool content = false;       // the innermost plist element holds something
    TreeTally tally;
    uint64_t entityWork = 0;
    while (!atEnd()) {
        skipSpace();
        if (atEnd()) break;
        if (current() != '<' || ++at_ == text_.size()) return false;
        if (current() == '?') {
            if (!pass("?>", true)) return false;
            continue;
        }
        if (current() == '!') {
            if (!passDeclaration()) return false;
            continue;
        }
        const std::size_t start = at_;
        skipToAny(" \r\n\t<>", false);
        if (atEnd()) return false;
        std::string tag(text_.substr(start, at_ - start));
        if (current() != '>') skipToAny("<>", true);
        if (atEnd() || current() != '>') return false;
        const bool empty = text_[at_ - 1] == '/';
        if (empty && at_ - start - 1 < tag.size()) tag[at_ - start - 1] = '\0';
        ++at_;
        // libplist copies the name with strncpy and compares it as a C string.
        if (const std::size_t nul = tag.find('\0'); nul != npos) {
            std::fill(tag.begin() + static_cast<std::ptrdiff_t>(nul), tag.end(), '\0');
        }
        const std::string_view name(tag.c_str());

        if (name == "plist") {
            content = false;
            // A second plist element after the whole top value ends the parse.
            if (open.empty() && !parents.empty()) return true;
            if (empty) return false;
            open.push_back('p');
            continue;
        }
        if (name == "/plist") {
            if (!content || open.empty() || open.back() != 'p') return false;
            open.pop_back();
            continue;
        }
        content = true;
        if (name.starts_with('/')) {
            const char closed = name == "/dict" ? 'd' : name == "/array" ? 'a' : '\0';
            if (open.empty() || open.back() != closed) return false;
            open.pop_back();
            parents.pop_back();
            // The top value has ended, and so has the parse.
            if (parents.empty()) return true;
            key = false;
            continue;
        }
        const bool container = name == "dict" || name == "array";
        const std::size_t textStart = at_;
        if (!container) {
            static constexpr std::string_view kLeaves[] = {"integer", "real", "true", "false",
                                                           "string",  "key",  "data", "date"};
            if (std::find(std::begin(kLeaves), std::end(kLeaves), name) == std::end(kLeaves)) {
                return false;
            }
            if (!empty && !passContent(tag)) return false;
            if (!empty && (name == "string" || name == "key")) {
                const std::string_view text = text_.substr(textStart, textEnd_ - textStart);
                entityWork += std::count(text.begin(), text.end(), '&') * text.size();
                if (entityWork > kXmlPropertyListEntityLimit) return false;
            }
        }
        // A key becomes a value of the tree with the value it names.
        if (!tally.value()) return false;
        if (name == "key" && !empty && !key && !parents.empty() && parents.back() == 'd') {
            // Its text as the file holds it: entities, comments and character-data markers only
            // shorten it.
            if (!tally.key(textEnd_ - textStart)) return false;
            key = true;
            continue;
        }
        if (parents.empty()) {
            // Once the top value is not a container, it is all that libplist reads.
            if (!container) return true;
            parents.push_back(name[0]);
        } else {
            if (parents.back() == 'd' && !key) return false;
            // An empty container holds nothing further down.
            if (container && !empty) {
                if (parents.size() == kPropertyListDepthLimit) return false;
                parents.push_back(name[0]);
            }
        }
        if (container && !empty) open.push_back(name[0]);
        key = false;
    }
    return true;
}

}  // namespace

bool xmlWithinBounds(std::string_view text) {
    return XmlScan(text).withinBounds();
}

}  // namespace platform
