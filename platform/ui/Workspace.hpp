#pragma once

#include <string>

namespace platform::ui {

// Opens the address in the user's default browser; false when the text is no valid address or no
// handler took it.
bool openURL(const std::string& address);

}  // namespace platform::ui
