#pragma once

#include <string_view>

namespace platform {

// Goes through an XML property list step for step as libplist 2.2's parser does, building
// nothing: true when the tree that libplist builds, whole or up to where it fails, is within the
// bounds of PropertyListBounds.hpp, and its texts' entities within kXmlPropertyListEntityLimit. It
// stops where libplist stops (once the top value has ended), skips what libplist skips (text in
// double quotes inside tags and declarations, comments, character data, a DTD's internal subset),
// and answers false where libplist fails on the markup, which then reads as nothing either way.
// Bytes of values need no count here: no value holds more bytes in the tree than it takes in the
// file.
bool xmlWithinBounds(std::string_view text);

}  // namespace platform
