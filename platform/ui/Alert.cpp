#include "platform/ui/Alert.hpp"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace platform::ui {

long runModal(const Alert& alert) {
    QMessageBox box;
    box.setWindowModality(Qt::ApplicationModal);
    box.setIcon(QMessageBox::Warning);
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(alert.messageText));
    box.setInformativeText(QString::fromStdString(alert.informativeText));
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
    for (const std::string& title : alert.buttons) {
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
