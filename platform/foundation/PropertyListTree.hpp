#pragma once

#include <plist/plist.h>

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

namespace platform {

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
// Owns a property-list node and everything below it.
using PlistNode = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistFree>;

// What libplist 2.2's binary and XML writers make of a tree, or of a node on its own.
std::string binaryText(plist_t root);
std::string xmlText(plist_t root);

// libplist 2.2 hands out text as C strings and asserts that they hold no NUL, which XML text and
// the UTF-16 text of a binary file can: these read text and data by their length.
std::string_view stringText(plist_t string);
std::string_view dataBytes(plist_t data);
// A dictionary's key, whole. libplist has no reader of a key's length, so it comes from libplist's
// own XML writer, which writes all of it with only <, > and & escaped.
std::string keyText(plist_t key);

// Goes through the items of an array or the entries of a dictionary in order.
class Children {
public:
    explicit Children(plist_t container);
    ~Children();
    Children(const Children&) = delete;
    Children& operator=(const Children&) = delete;

    // The next item and, in a dictionary, its key node (none in an array); false after the last.
    bool next(plist_t& key, plist_t& value);

private:
    plist_t container_;
    bool dictionary_;
    void* iterator_ = nullptr;
};

// Whether two trees hold the same: the same kinds in the same order, text, keys and data byte for
// byte, integers, dates and UIDs bit for bit, and reals by value (so that -0.0 is 0.0 and a NaN
// another NaN, as XML writes them).
bool sameTree(plist_t a, plist_t b);

}  // namespace platform
