// Uses the standard user defaults of its own bundle, as the application does, and runs each
// command in turn in the one run:
//   set KEY VALUE     stores a text; when the write fails, prints its error
//   get KEY           prints the text, or "none"
//   fill PREFIX N     stores PREFIX0 ... PREFIX<N-1>, one write each
// Exits with 1 when a write failed.
#include <iostream>
#include <string>

#include "platform/foundation/UserDefaults.hpp"

int main(int argc, char** argv) {
    int status = 0;
    const auto store = [&](const std::string& key, const std::string& value) {
        if (const platform::ErrorPtr error =
                platform::UserDefaults::standard().setString(key, value)) {
            std::cout << error->localizedDescription() << '\n';
            status = 1;
        }
    };
    for (int at = 1; at < argc;) {
        const std::string command = argv[at];
        if (command == "set" && at + 2 < argc) {
            store(argv[at + 1], argv[at + 2]);
            at += 3;
        } else if (command == "get" && at + 1 < argc) {
            std::cout << platform::UserDefaults::standard().string(argv[at + 1]).value_or("none")
                      << '\n';
            at += 2;
        } else if (command == "fill" && at + 2 < argc) {
            for (int i = 0; i < std::stoi(argv[at + 2]); ++i) {
                store(argv[at + 1] + std::to_string(i), "v");
            }
            at += 3;
        } else {
            std::cerr << "usage: defaults_probe (set KEY VALUE | get KEY | fill PREFIX N)...\n";
            return 2;
        }
    }
    return status;
}
