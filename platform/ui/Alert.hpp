#pragma once

#include <string>
#include <vector>

namespace platform::ui {

enum class AlertStyle { warning = 0, informational = 1, critical = 2 };

// What a modal run answers: the first button added gives 1000, the next 1001, and so on; a modal
// run that ends without a button press gives kModalResponseStop.
constexpr long kAlertFirstButtonReturn = 1000;
constexpr long kAlertSecondButtonReturn = 1001;
constexpr long kAlertThirdButtonReturn = 1002;
constexpr long kModalResponseStop = -1000;

// A modal alert: a title line, a body text, an icon for its style and buttons in the order added.
// Main thread only.
class Alert {
public:
    void setMessageText(std::string text) { messageText_ = std::move(text); }
    void setInformativeText(std::string text) { informativeText_ = std::move(text); }
    void setAlertStyle(AlertStyle style) { style_ = style; }
    void addButton(std::string title) { buttons_.push_back(std::move(title)); }

    // Shows the alert as an application-modal dialog and returns when its modal loop ends. Texts
    // are shown as they stand, never as markup.
    long runModal() const;

private:
    std::string messageText_;
    std::string informativeText_;
    AlertStyle style_ = AlertStyle::warning;
    std::vector<std::string> buttons_;
};

}  // namespace platform::ui
