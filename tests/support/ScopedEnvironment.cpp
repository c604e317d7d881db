/*
 * Sets or removes variables one by one, noting each earlier value (or its absence) first, and puts
 * them back on destruction.
 */
#include "tests/support/ScopedEnvironment.hpp"

#include <cstdlib>

namespace test_support {

namespace {

void put(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
        setenv(name.c_str(), value->c_str(), 1);
    } else {
        unsetenv(name.c_str());
    }
}

}  // namespace

ScopedEnvironment::ScopedEnvironment(
    std::initializer_list<std::pair<std::string, std::optional<std::string>>> values) {
    for (const auto& [name, value] : values) {
        const char* old = std::getenv(name.c_str());
        previous_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        put(name, value);
    }
}

ScopedEnvironment::~ScopedEnvironment() {
    // Backwards, so that a name given twice ends at its first noted value: after A=1 then A=2, 1
    // comes back, then the original.
    for (auto it = previous_.rbegin(); it != previous_.rend(); ++it) put(it->first, it->second);
}

}  // namespace test_support
