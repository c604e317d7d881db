// Prints what the main bundle says of itself, one line each.
#include <iostream>

#include "platform/foundation/Bundle.hpp"

int main() {
    const platform::Bundle& bundle = platform::Bundle::main();
    std::cout << bundle.urlForResource("probe", "txt").value_or("none").string() << '\n';
    std::cout << bundle.urlForResource("java", "zip").value_or("none").string() << '\n';
    for (const char* key : {"CFBundleExecutable", "CFBundleShortVersionString",
                            "CFBundleIdentifier", "CFBundleVersion", "NoSuchKey"}) {
        std::cout << bundle.infoValue(key).value_or("none") << '\n';
    }
}
