#pragma once

#include <string>
#include <vector>

namespace platform::ui {

// What a modal run answers: the first button gives 1000, the next 1001, and so on; a modal run
// that ends without a button press gives kModalResponseStop.
constexpr long kAlertFirstButtonReturn = 1000;
constexpr long kAlertSecondButtonReturn = 1001;
constexpr long kAlertThirdButtonReturn = 1002;
constexpr long kModalResponseStop = -1000;

// A warning alert: a title line, a body text and buttons in order.
struct Alert {
    std::string messageText;
    std::string informativeText;
    std::vector<std::string> buttons;
};

// Shows the alert as an application-modal dialog and returns when its modal loop ends. Texts are
// shown as they stand, never as markup. Main thread only.
long runModal(const Alert& alert);

}  // namespace platform::ui
