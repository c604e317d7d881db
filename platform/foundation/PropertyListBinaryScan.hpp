#pragma once

#include <string_view>

namespace platform {

// Follows the references of a binary property list from its root the way libplist 2.2's parser
// does, with a stack of its own: true when the tree that libplist would build is within the bounds
// of PropertyListBounds.hpp, every object being counted at each place that refers to it, as
// libplist copies it there (a cycle has no end, so it never passes), and libplist's own check
// for cycles within kBinaryPropertyListNestingLimit. Anything out of place is refused.
bool binaryWithinBounds(std::string_view text);

}  // namespace platform
