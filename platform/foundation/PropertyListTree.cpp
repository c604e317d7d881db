/*
 * Reads text, keys and data out of libplist nodes by length, writes nodes out as binary or XML,
 * and compares two trees. keyText goes through xmlText and undoes its escaping, while sameTree
 * descends by recursion through Children and compares strings, keys and data with the readers
 * above it. The writers and keyText return copies, but stringText and dataBytes return views into
 * the node's own memory, so the node must outlive them unchanged.
 */
#include "platform/foundation/PropertyListTree.hpp"

#include <cmath>
#include <cstdlib>
#include <memory>

namespace platform {

namespace {

// `release` must be the partner of `write`, since it frees the buffer that `write` allocated. No
// buffer gives an empty string.
std::string written(plist_t node, void (*write)(plist_t, char**, uint32_t*),
                    void (*release)(char*)) {
    char* bytes = nullptr;
    uint32_t length = 0;
    write(node, &bytes, &length);
    // Takes the buffer before the copy below, so that it is freed even when making the string
    // throws.
    const std::unique_ptr<char, void (*)(char*)> owned(bytes, release);
    return bytes == nullptr ? std::string() : std::string(bytes, length);
}

}  // namespace

std::string binaryText(plist_t root) {
    return written(root, plist_to_bin, plist_to_bin_free);
}

std::string xmlText(plist_t root) {
    return written(root, plist_to_xml, plist_to_xml_free);
}

std::string_view stringText(plist_t string) {
    uint64_t length = 0;
    const char* text = plist_get_string_ptr(string, &length);
    return text == nullptr ? std::string_view() : std::string_view(text, length);
}

std::string_view dataBytes(plist_t data) {
    uint64_t length = 0;
    const char* bytes = plist_get_data_ptr(data, &length);
    return bytes == nullptr ? std::string_view() : std::string_view(bytes, length);
}

std::string keyText(plist_t key) {
    // The document's head holds no key, and the text no '<'.
    const std::string xml = xmlText(key);
    const std::string_view document = xml;
    constexpr std::string_view kOpen = "<key>";
    const std::size_t open = document.find(kOpen);
    const std::size_t close = document.rfind("</key>");
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return {};
    const std::string_view escaped =
        document.substr(open + kOpen.size(), close - open - kOpen.size());
    std::string text;
    text.reserve(escaped.size());
    // A single pass, so what one entity yields is never decoded again: in "&amp;lt;" the first
    // five characters become '&', i moves to the 'l', and "lt;" is copied as it stands, giving
    // "&lt;".
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] == '&') {
            for (const auto& [entity, character] :
                 {std::pair{std::string_view("&lt;"), '<'}, {"&gt;", '>'}, {"&amp;", '&'}}) {
                if (escaped.substr(i).starts_with(entity)) {
                    text += character;
                    // One short of the entity's length, as the loop's own ++i takes the last step.
                    i += entity.size() - 1;
                    break;
                }
            }
        } else {
            text += escaped[i];
        }
    }
    return text;
}

// Anything but a dictionary is walked as an array, so callers must pass one of the two.
Children::Children(plist_t container)
    : container_(container), dictionary_(plist_get_node_type(container) == PLIST_DICT) {
    if (dictionary_) {
        plist_dict_new_iter(container, &iterator_);
    } else {
        plist_array_new_iter(container, &iterator_);
    }
}

// libplist's iterators are plain allocations that it leaves to the caller to free.
Children::~Children() {
    std::free(iterator_);
}

bool Children::next(plist_t& key, plist_t& value) {
    value = nullptr;
    if (dictionary_) {
        // Without the key's text, which libplist would hand out as a C string.
        plist_dict_next_item(container_, iterator_, nullptr, &value);
        key = value == nullptr ? nullptr : plist_dict_item_get_key(value);
    } else {
        plist_array_next_item(container_, iterator_, &value);
        key = nullptr;
    }
    return value != nullptr;
}

// Recursion goes as deep as the trees do, with no bound here, so their depth has to be limited
// beforehand.
bool sameTree(plist_t a, plist_t b) {
    const plist_type type = plist_get_node_type(a);
    if (type != plist_get_node_type(b)) return false;
    switch (type) {
        case PLIST_REAL: {
            double x = 0, y = 0;
            plist_get_real_val(a, &x);
            plist_get_real_val(b, &y);
            // A NaN is unequal even to itself, so without the second test a tree holding one would
            // differ from itself.
            return x == y || (std::isnan(x) && std::isnan(y));
        }
        case PLIST_STRING:
            return stringText(a) == stringText(b);
        case PLIST_KEY:
            // Each comparison writes both keys out as XML, which makes keys dearer to compare than
            // strings.
            return keyText(a) == keyText(b);
        case PLIST_DATA:
            return dataBytes(a) == dataBytes(b);
        case PLIST_ARRAY:
        case PLIST_DICT: {
            // Unequal sizes settle it before any child is visited.
            if (type == PLIST_ARRAY ? plist_array_get_size(a) != plist_array_get_size(b)
                                    : plist_dict_get_size(a) != plist_dict_get_size(b)) {
                return false;
            }
            Children left(a), right(b);
            plist_t leftKey = nullptr, leftValue = nullptr, rightKey = nullptr,
                    rightValue = nullptr;
            // Both sides advance in step, so order counts: entries a, b against b, a differ at the
            // first key.
            while (left.next(leftKey, leftValue)) {
                if (!right.next(rightKey, rightValue)) return false;
                if (leftKey != nullptr && (rightKey == nullptr || !sameTree(leftKey, rightKey))) {
                    return false;
                }
                if (!sameTree(leftValue, rightValue)) return false;
            }
            return !right.next(rightKey, rightValue);
        }
        default:
            // Booleans, integers (with whether they were written unsigned), dates and UIDs.
            return plist_compare_node_value(a, b) != 0;
    }
}

}  // namespace platform
