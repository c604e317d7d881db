/*
 * Generates 200 random settings files, XML for even seeds and binary for odd ones, and checks that
 * saving one more string beside their values either reads back whole or is refused with the file
 * unchanged. RandomFile puts the bytes together by hand, so they can take forms that libplist's
 * own writers would not produce. `parsed` gives the tree that libplist sees in them, and
 * `readsBackTheSame` tells for each format whether it can carry that tree with the new key added.
 * These two answers, worked out before the save, predict what UserDefaults has to do. The loop
 * counter is the seed and appears in the trace, so a failing file can be made again.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/foundation/PropertyList.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "tests/foundation/PlistBytes.hpp"
#include "tests/support/Fixtures.hpp"

namespace fs = std::filesystem;
using platform::PlistNode;
using test_support::ref;
using test_support::shown;
using test_support::sized;

namespace {

// The pieces that texts and keys are made of: ASCII, markup, characters of two, three and four
// bytes, a NUL, and bytes that are no UTF-8. The valid ones come first.
const std::string kValidPieces[] = {
    "a",      "Z", "0", " ",        "\t",           "\n",
    "<",      ">", "&", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80",
    {"\0", 1}};
// text() picks with upTo(2) from these three and with upTo(12) from the thirteen valid pieces, so
// a change to either list needs its bound changed too. No piece starts with a continuation byte,
// so the lead bytes \xe9 and \xc3 stay incomplete whatever follows them.
const std::string kInvalidPieces[] = {"\xe9", "\xff", "\xc3"};

// Settings files as other programs may write them, XML or binary, at random.
class RandomFile {
public:
    // The same seed gives the same file only as long as the order and number of draws stay the
    // same; an added draw changes everything after it.
    explicit RandomFile(uint32_t seed) : random_(seed) {}

    // A file whose top dictionary holds "text", a text, and random values, some of them nested
    // near the depth bound.
    std::string xml() {
        // Random keys cannot spell "text" or the "b" that the test adds, because no piece contains
        // the letters t, e, x or b, so neither entry is replaced by a random one.
        std::string entries = "<key>text</key>" + xmlValue(kString, 1);
        // Counting down to 0 inclusive gives one to seven random entries, while the loops with `i
        // > 0` may give none.
        for (int i = upTo(6); i >= 0; --i) {
            entries += "<key>" + escaped(text(true)) + "</key>" + xmlValue(any(), 1);
        }
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" +
               entries + "</dict></plist>\n";
    }

    std::string binary() {
        // Slot 0 is kept for the top dictionary, because binaryPlist takes the first object as the
        // top one. Its content can only be written at the end, once the indexes of its keys and
        // values are known.
        objects_.assign(1, "");
        std::vector<std::size_t> keys = {binaryText("text", false)};
        std::vector<std::size_t> values = {binaryValue(kString, 1)};
        for (int i = upTo(6); i >= 0; --i) {
            keys.push_back(binaryString());
            values.push_back(binaryValue(any(), 1));
        }
        objects_[0] = container(0xd0, keys, values);
        return test_support::binaryPlist(objects_);
    }

private:
    // kDeep must stay last, since any() draws a number from 0 to kDeep and casts it to a Kind.
    enum Kind { kTrue, kFalse, kInteger, kReal, kDate, kData, kString, kArray, kDictionary, kDeep };

    // Both ends are included: upTo(2) gives 0, 1 or 2.
    int upTo(int most) { return std::uniform_int_distribution<int>(0, most)(random_); }
    bool chance(int oneIn) { return upTo(oneIn - 1) == 0; }
    Kind any() { return static_cast<Kind>(upTo(kDeep)); }

    std::string text(bool anyBytes) {
        std::string out;
        for (int i = upTo(8); i > 0; --i) {
            // The first test short-circuits, so text that must be valid uses up no draw for
            // chance(6).
            out += anyBytes && chance(6) ? kInvalidPieces[upTo(2)] : kValidPieces[upTo(12)];
        }
        return out;
    }

    static std::string escaped(const std::string& text) {
        std::string out;
        // Working byte by byte is enough, because these three characters do not occur inside a
        // multi-byte UTF-8 sequence. NULs and invalid bytes go into the XML raw.
        for (const char c : text) {
            out += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : std::string(1, c);
        }
        return out;
    }

    // A value with `depth` containers above it. They stop short of the depth bound: the top
    // dictionary, at times 500 arrays in its values, and five levels below either.
    Kind bounded(Kind kind, int depth) {
        // From depth 6 on a container turns into `true`, which ends the recursion and leaves
        // containers at depths 1 to 5. The deepest file therefore has 1 + 500 + 5 = 506 levels.
        if (depth >= 6 && (kind == kArray || kind == kDictionary || kind == kDeep)) return kTrue;
        // The 500 arrays may start only directly below the top dictionary; further down, or inside
        // themselves, they would stack up beyond that sum.
        if (depth != 1 && kind == kDeep) return kArray;
        return kind;
    }

    std::string xmlValue(Kind kind, int depth) {
        switch (bounded(kind, depth)) {
            case kTrue:
                return "<true/>";
            case kFalse:
                return "<false/>";
            case kInteger:
                return "<integer>" + std::to_string(static_cast<int64_t>(random_() * random_())) +
                       "</integer>";
            case kReal: {
                static const char* const kReals[] = {
                    "0.5", "-0.0", "1e308", "nan", "+infinity", "-2.5e-300", "3.141592653589793"};
                return std::string("<real>") + kReals[upTo(6)] + "</real>";
            }
            case kDate:
                // The fixed digits keep each field at two places and in range without a calendar:
                // years 2010 to 2099, months 01 to 09, days 10 to 18, hours and seconds 00 to 09.
                return "<date>20" + std::to_string(10 + upTo(89)) + "-0" +
                       std::to_string(1 + upTo(8)) + "-1" + std::to_string(upTo(8)) + "T0" +
                       std::to_string(upTo(9)) + ":30:0" + std::to_string(upTo(9)) + "Z</date>";
            case kData: {
                static const char* const kBase64[] = {
                    "", "AA==", "/w==", "AAEC", "3q2+7w==", "SGVsbG8sIHdvcmxkIQ=="};
                return std::string("<data>") + kBase64[upTo(5)] + "</data>";
            }
            case kString:
                return chance(8) ? "<string/>" : "<string>" + escaped(text(true)) + "</string>";
            case kArray:
            case kDictionary: {
                // `kind` may still be kDeep here, turned into an array by bounded(). Asking again
                // is harmless, since bounded() draws nothing.
                const bool array = bounded(kind, depth) == kArray;
                std::string items;
                for (int i = upTo(4); i > 0; --i) {
                    if (!array) items += "<key>" + escaped(text(true)) + "</key>";
                    items += xmlValue(any(), depth + 1);
                }
                if (items.empty()) return array ? "<array/>" : "<dict/>";
                return (array ? "<array>" : "<dict>") + items + (array ? "</array>" : "</dict>");
            }
            case kDeep:
                // The innermost value starts again at depth 1, so it may nest five levels of its
                // own.
                return test_support::repeated("<array>", 500) + xmlValue(kArray, 1) +
                       test_support::repeated("</array>", 500);
        }
        return "";
    }

    // The index returned is what ref() encodes when a container points to this object.
    std::size_t add(std::string object) {
        objects_.push_back(std::move(object));
        return objects_.size() - 1;
    }

    // UTF-16 where asked (of valid text only), else ASCII text of any bytes, which libplist reads
    // up to a NUL.
    std::size_t binaryText(const std::string& text, bool utf16) {
        if (!utf16) return add(sized(0x50, static_cast<uint32_t>(text.size())) + text);
        std::string units;
        const auto unit = [&units](uint32_t u) {
            units += static_cast<char>(u >> 8);
            units += static_cast<char>(u & 0xff);
        };
        for (std::size_t i = 0; i < text.size();) {
            const auto byte = static_cast<unsigned char>(text[i]);
            // Takes the length from the lead byte and trusts the continuation bytes to be there,
            // which is why the text has to be valid. For "\xc3\xa9" the length is 2, the mask 0x3f
            // >> 1 = 0x1f leaves 3, and 3 << 6 | 0x29 gives 0xe9.
            const int length = byte < 0x80 ? 1 : byte < 0xe0 ? 2 : byte < 0xf0 ? 3 : 4;
            uint32_t code = length == 1 ? byte : byte & (0x3f >> (length - 1));
            for (int j = 1; j < length; ++j) code = code << 6 | (text[i + j] & 0x3f);
            i += length;
            if (code >= 0x10000) {
                // Code points beyond 16 bits become a surrogate pair: 0x1f600 less 0x10000 is
                // 0xf600, whose upper ten bits, 0x3d, give 0xd83d and whose lower ten, 0x200, give
                // 0xde00.
                unit(0xd800 + ((code - 0x10000) >> 10));
                unit(0xdc00 + ((code - 0x10000) & 0x3ff));
            } else {
                unit(code);
            }
        }
        // libplist reads no UTF-16 text of no characters.
        if (units.empty()) unit('x');
        // The size counts 16-bit units and not bytes or characters, so a surrogate pair counts as
        // two.
        return add(sized(0x60, static_cast<uint32_t>(units.size() / 2)) + units);
    }

    std::size_t binaryString() {
        const bool utf16 = chance(2);
        // Only the UTF-16 form needs valid text to decode; the other form may carry any bytes.
        return binaryText(text(!utf16), utf16);
    }

    std::string container(unsigned kind, const std::vector<std::size_t>& keys,
                          const std::vector<std::size_t>& values) {
        // The size is the number of values. A dictionary must bring as many keys, because all its
        // key references come first and then all its value references: two entries give k0 k1 v0
        // v1. An array passes no keys.
        std::string out = sized(kind, static_cast<uint32_t>(values.size()));
        for (const std::size_t key : keys) out += ref(key);
        for (const std::size_t value : values) out += ref(value);
        return out;
    }

    std::size_t binaryValue(Kind kind, int depth) {
        const auto bigEndian = [](uint64_t bits) {
            std::string out;
            for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>(bits >> shift);
            return out;
        };
        switch (bounded(kind, depth)) {
            case kTrue:
                return add("\x09");
            case kFalse:
                return add("\x08");
            case kInteger:
                // Widening one factor first keeps the full 64-bit product even where the
                // generator's result type has only 32 bits.
                return add("\x13" + bigEndian(uint64_t{random_()} * random_()));
            case kReal:
            case kDate: {
                static const double kNumbers[] = {
                    0.5, -0.0, 1e308, -2.5e-300, 3.141592653589793, 86400.0 * 365};
                double number = kNumbers[upTo(5)];
                // Whole seconds, as XML holds dates.
                if (bounded(kind, depth) == kDate)
                    number = static_cast<double>(random_() % 999999999);
                uint64_t bits = 0;
                // Copies the double's bit pattern, which bigEndian then writes with the highest
                // byte first.
                std::memcpy(&bits, &number, sizeof bits);
                return add((bounded(kind, depth) == kReal ? "\x23" : "\x33") + bigEndian(bits));
            }
            case kData: {
                std::string bytes(upTo(20), '\0');
                for (char& byte : bytes) byte = static_cast<char>(random_());
                return add(sized(0x40, static_cast<uint32_t>(bytes.size())) + bytes);
            }
            case kString:
                return binaryString();
            case kArray:
            case kDictionary: {
                const bool array = bounded(kind, depth) == kArray;
                // Takes the slot before any child is added, so that the container's index is known
                // and lies below those of its children. It is filled through the index at the end,
                // as objects_ may have moved its elements by then.
                const std::size_t at = add("");
                std::vector<std::size_t> keys, values;
                for (int i = upTo(4); i > 0; --i) {
                    if (!array) keys.push_back(binaryString());
                    values.push_back(binaryValue(any(), depth + 1));
                }
                objects_[at] = container(array ? 0xa0 : 0xd0, keys, values);
                return at;
            }
            case kDeep: {
                const std::size_t top = objects_.size();
                // Each one-element array refers to the object right after it. The last one points
                // to top + 500, the slot that the binaryValue call below takes first for its
                // array, so that call's result is not needed.
                for (std::size_t i = 0; i < 500; ++i) add("\xa1" + ref(top + i + 1));
                binaryValue(kArray, 1);
                return top;
            }
        }
        return 0;
    }

    std::mt19937 random_;
    std::vector<std::string> objects_;
};

// The tree as libplist itself reads these bytes.
PlistNode parsed(const std::string& bytes) {
    // Stays null when libplist can make nothing of the bytes, and the caller then gets an empty
    // node.
    plist_t root = nullptr;
    if (plist_is_binary(bytes.data(), static_cast<uint32_t>(bytes.size()))) {
        plist_from_bin(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    } else {
        plist_from_xml(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    }
    return PlistNode(root);
}

// Whether the bytes that one of libplist's writers makes of the tree read back as the same.
bool readsBackTheSame(plist_t tree, void (*write)(plist_t, char**, uint32_t*),
                      void (*release)(char*)) {
    char* bytes = nullptr;
    uint32_t length = 0;
    write(tree, &bytes, &length);
    // The bytes are copied before they go back to libplist through the release function that
    // belongs to the writer.
    const std::string written(bytes, length);
    release(bytes);
    const PlistNode back = parsed(written);
    // A null tree has to be ruled out first, since shown() would turn it into the text "none".
    return back && shown(back.get()) == shown(tree);
}

}  // namespace

TEST(UserDefaultsRoundTrip, ASaveBesideAnyValuesIsReadBackTheSameOrFailsAndLeavesTheFile) {
    test_support::TempDir dir;
    const fs::path file = dir.path() / "random.plist";
    int saved = 0, refused = 0;
    for (uint32_t seed = 0; seed < 200; ++seed) {
        RandomFile random(seed);
        const std::string content = seed % 2 == 0 ? random.xml() : random.binary();
        SCOPED_TRACE("seed " + std::to_string(seed));
        const PlistNode before = parsed(content);
        ASSERT_NE(before, nullptr);
        // What the next start should read: the file's tree with the new key in it.
        PlistNode expected = parsed(content);
        // The dictionary takes over the new node, so it is not freed here. `before` is a separate
        // tree and stays as the file was.
        plist_dict_set_item(expected.get(), "b", plist_new_string("2"));
        const bool binaryHolds = readsBackTheSame(expected.get(), plist_to_bin, plist_to_bin_free);
        const bool xmlHolds = readsBackTheSame(expected.get(), plist_to_xml, plist_to_xml_free);

        test_support::writeFile(file, content);
        platform::UserDefaults store(file);
        uint64_t length = 0;
        // The length is needed because a text may hold a NUL, at which a plain C string would end.
        const char* text = plist_get_string_ptr(plist_dict_get_item(before.get(), "text"), &length);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(store.string("text"), std::string(text, length));
        const platform::ErrorPtr error = store.setString("b", "2");
        const std::string after = test_support::readFile(file);
        if (error == nullptr) {
            ++saved;
            // A save may succeed only if at least one format carries the tree; XML serves where
            // binary does not.
            EXPECT_TRUE(binaryHolds || xmlHolds);
            // Binary wherever it holds the tree.
            EXPECT_EQ(after.starts_with("bplist00"), binaryHolds);
            const PlistNode back = platform::readPropertyListFile(file).root;
            ASSERT_NE(back, nullptr);
            EXPECT_EQ(shown(back.get()), shown(expected.get()));
        } else {
            ++refused;
            // A refusal is right only where neither format would bring the tree back.
            EXPECT_FALSE(binaryHolds || xmlHolds) << error->localizedDescription();
            EXPECT_TRUE(after == content);
        }
    }
    // Both outcomes come up.
    EXPECT_GT(saved, 100);
    // Without a single refusal among the seeds, the branch that checks the unchanged file would
    // never have run.
    EXPECT_GT(refused, 0);
}
