#include "platform/ui/Alert.hpp"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace platform::ui {

namespace {

QMessageBox::Icon iconFor(AlertStyle style) {
    switch (style) {
        case AlertStyle::warning:
            return QMessageBox::Warning;
        case AlertStyle::informational:
            return QMessageBox::Information;
        case AlertStyle::critical:
            return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

long Alert::runModal() const {
    QMessageBox box;
    box.setWindowModality(Qt::ApplicationModal);
    box.setIcon(iconFor(style_));
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(messageText_));
    box.setInformativeText(QString::fromStdString(informativeText_));
    if (auto* informative = box.findChild<QLabel*>("qt_msgbox_informativelabel")) {
        informative->setTextFormat(Qt::PlainText);
    }
    // The message text is the alert's title line.
    if (auto* title = box.findChild<QLabel*>("qt_msgbox_label")) {
        QFont font = title->font();
        font.setBold(true);
        title->setFont(font);
    }

    // One role for all, so that no style reorders them; the first is the default, as the first
    // button of an alert is. With no escape button, only a press or the end of the loop closes it.
    std::vector<QPushButton*> buttons;
    for (const std::string& title : buttons_) {
        buttons.push_back(box.addButton(QString::fromStdString(title), QMessageBox::ActionRole));
    }
    if (!buttons.empty()) box.setDefaultButton(buttons.front());

    box.exec();
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        if (box.clickedButton() == buttons[i])
            return kAlertFirstButtonReturn + static_cast<long>(i);
    }
    return kModalResponseStop;
}

}  // namespace platform::ui
