// Uses the standard user defaults of its own bundle, as the application does:
//   path              prints the store's file
//   set KEY VALUE     stores a text; on failure prints the error and exits with 1
//   get KEY           prints the text, or "none"
//   fill PREFIX N     stores PREFIX0 ... PREFIX<N-1>, one write each
#include <iostream>
#include <string>

#include "platform/foundation/UserDefaults.hpp"

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "path" && argc == 2) {
        std::cout << platform::UserDefaults::standard().file().string() << '\n';
        return 0;
    }
    if (command == "set" && argc == 4) {
        auto defaults = platform::UserDefaults::standard();
        if (const platform::ErrorPtr error = defaults.setString(argv[2], argv[3])) {
            std::cout << error->localizedDescription() << '\n';
            return 1;
        }
        return 0;
    }
    if (command == "get" && argc == 3) {
        std::cout << platform::UserDefaults::standard().string(argv[2]).value_or("none") << '\n';
        return 0;
    }
    if (command == "fill" && argc == 4) {
        for (int i = 0; i < std::stoi(argv[3]); ++i) {
            auto defaults = platform::UserDefaults::standard();
            if (defaults.setString(argv[2] + std::to_string(i), "v")) return 1;
        }
        return 0;
    }
    std::cerr << "usage: defaults_probe path | set KEY VALUE | get KEY | fill PREFIX N\n";
    return 2;
}
