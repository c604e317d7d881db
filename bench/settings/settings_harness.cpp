// Crafts the settings files that cost libplist 2.2 the most within the bounds, and times a start
// on one of them.
//   settings_harness craft KIND FILE   writes a file of that kind (see kinds below)
//   settings_harness start FILE        reads the file as a start does, saves one key beside it,
//                                      and prints "<read s> <save s> <peak RSS KiB>
//                                      <saved|refused>"
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "platform/foundation/PropertyList.hpp"
#include "platform/foundation/UserDefaults.hpp"

namespace {

using platform::kPropertyListKeyBytesLimit;
using platform::kPropertyListKeyLimit;

// libplist's djb2 over the bytes, each taken as a char, from `start`.
unsigned djb2(unsigned start, const std::string& text) {
    unsigned hash = start;
    for (const char c : text) hash = hash * 33 + static_cast<unsigned>(c);
    return hash;
}

// `count` keys of `length` bytes (at least 8) that libplist files in one bucket, both of a
// dictionary's table and of the binary writer's: keys of one length that share a bucket of one
// share a bucket of the other.
std::vector<std::string> keysOfOneBucket(std::size_t count, std::size_t length) {
    std::vector<std::string> keys;
    for (std::size_t n = 0; keys.size() < count; ++n) {
        std::string prefix = std::to_string(n);
        prefix.insert(0, length - 2 - prefix.size(), 'k');
        const unsigned hash = djb2(5381, prefix);
        // The last two characters take the key to bucket 0.
        for (unsigned a = 'a'; a <= 'z'; ++a) {
            const unsigned b = (0u - hash * 33 * 33 - a * 33) & 0xFFF;
            if (b >= 'a' && b <= 'z') {
                keys.push_back(prefix + static_cast<char>(a) + static_cast<char>(b));
                break;
            }
        }
    }
    return keys;
}

std::string xmlDictionary(const std::vector<std::string>& keys, const std::string& value) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>";
    for (const std::string& key : keys) out += "<key>" + key + "</key>" + value;
    return out + "<key>kept</key><string>v</string></dict></plist>\n";
}

// A binary property list of these objects, the first at the top; references are four bytes wide.
std::string binaryPlist(const std::vector<std::string>& objects) {
    const auto bigEndian = [](uint64_t number, int bytes) {
        std::string out;
        for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
            out += static_cast<char>(number >> shift);
        return out;
    };
    std::string out = "bplist00";
    std::vector<uint64_t> offsets;
    for (const std::string& object : objects) {
        offsets.push_back(out.size());
        out += object;
    }
    const uint64_t table = out.size();
    for (const uint64_t offset : offsets) out += bigEndian(offset, 4);
    return out + std::string(6, '\0') + '\x04' + '\x04' + bigEndian(objects.size(), 8) +
           bigEndian(0, 8) + bigEndian(table, 8);
}

std::string ref(uint64_t index) {
    return {static_cast<char>(index >> 24), static_cast<char>(index >> 16),
            static_cast<char>(index >> 8), static_cast<char>(index)};
}

std::string marker(unsigned kind, uint64_t count) {
    if (count < 15) return {static_cast<char>(kind | count)};
    return std::string{static_cast<char>(kind | 0xf), '\x12'} + ref(count);
}

// The top dictionary { "kept": "v", "deep": object 4 } and the objects from 4 on.
std::string binaryStore(std::vector<std::string> deep) {
    std::vector<std::string> objects = {"\xd2" + ref(1) + ref(3) + ref(2) + ref(4), "\x54kept",
                                        "\x51v",
                                        "\x54"
                                        "deep"};
    objects.insert(objects.end(), deep.begin(), deep.end());
    return binaryPlist(objects);
}

const std::map<std::string, std::pair<const char*, std::function<std::string()>>> kKinds = {
    {"keys",
     {"XML: 4 094 keys of 63 bytes in one bucket of libplist's hash, at the bounds of keys",
      [] { return xmlDictionary(keysOfOneBucket(kPropertyListKeyLimit - 2, 63), "<true/>"); }}},
    {"long-keys",
     {"XML: 63 keys of 4 KiB in one bucket, at the bound of the bytes of keys",
      [] { return xmlDictionary(keysOfOneBucket(63, 4096), "<true/>"); }}},
    {"many-keys",
     {"XML: 131 000 keys of 8 bytes in one bucket, past the bound of keys: read as empty",
      [] { return xmlDictionary(keysOfOneBucket(131000, 8), "<true/>"); }}},
    {"values",
     {"binary: 262 137 integers in one bucket of the binary writer, at the bound of values once"
      " saved",
      [] {
          std::vector<uint64_t> numbers;
          for (uint64_t n = 0; numbers.size() < platform::kPropertyListValueLimit - 7; ++n) {
              char bytes[8];
              std::memcpy(bytes, &n, sizeof n);
              if ((djb2(5381 + PLIST_UINT, std::string(bytes, 8)) & 0xFFF) == 0)
                  numbers.push_back(n);
          }
          std::string array = marker(0xa0, numbers.size());
          std::vector<std::string> objects = {""};
          for (std::size_t i = 0; i < numbers.size(); ++i) {
              array += ref(5 + i);
              std::string number = "\x13";
              for (int shift = 56; shift >= 0; shift -= 8)
                  number += static_cast<char>(numbers[i] >> shift);
              objects.push_back(number);
          }
          objects[0] = array;
          return binaryStore(objects);
      }}},
    {"nesting",
     {"binary: 65 000 values 512 levels down, at the bound of values times levels",
      [] {
          std::vector<std::string> objects;
          for (uint64_t i = 0; i < 510; ++i) objects.push_back("\xa1" + ref(5 + i));
          std::string bottom = marker(0xa0, 65000);
          for (int i = 0; i < 65000; ++i) bottom += ref(4 + 511);
          objects.push_back(bottom);
          objects.push_back("\x09");
          return binaryStore(objects);
      }}},
    {"entities",
     {"XML: a text of 41 000 entities, at the bound of entities",
      [] {
          std::string text;
          for (int i = 0; i < 41000; ++i) text += "&amp;";
          return xmlDictionary({"deep"}, "<string>" + text + "</string>");
      }}},
};

double seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "kinds") {
        for (const auto& [name, kind] : kKinds) std::cout << name << '\t' << kind.first << '\n';
        return 0;
    }
    if (command == "craft" && argc == 4 && kKinds.count(argv[2]) != 0) {
        std::ofstream(argv[3], std::ios::binary) << kKinds.at(argv[2]).second();
        return 0;
    }
    if (command == "start" && argc == 3) {
        platform::UserDefaults store(argv[2]);
        const double read = seconds([&] { (void)store.string("kept"); });
        platform::ErrorPtr error;
        const double save = seconds([&] { error = store.setString("loaderModel", "saved"); });
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::string head(8, '\0');
        std::ifstream(argv[2], std::ios::binary).read(head.data(), 8);
        std::printf("%.3f %.3f %ld %s\n", read, save, usage.ru_maxrss,
                    error                ? "refused"
                    : head == "bplist00" ? "binary"
                                         : "XML");
        return 0;
    }
    std::cerr << "usage: settings_harness kinds | craft KIND FILE | start FILE\n";
    return 2;
}
