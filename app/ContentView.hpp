#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/Desktop.hpp"
#include "app/Installer.hpp"
#include "platform/foundation/Bundle.hpp"

class QWidget;

namespace app {

// The window's texts.
inline constexpr const char* kInstallingStatus = "Установка...";
inline constexpr const char* kUpdatingStatus = "Обновление...";
inline constexpr const char* kErrorTitle = "Ошибка";
inline constexpr const char* kUnknownError = "Неизвестная ошибка";
inline constexpr const char* kRetryButton = "Попробовать снова";
inline constexpr const char* kSupportButton = "Написать в поддержку";
inline constexpr const char* kCloseButton = "Закрыть";

// The support forum page: the support site's "/forum_support".
std::string supportForumAddress();

// The window's only view: the logo and a status line, and the install sequence that starts when the
// view comes on screen, with the alert that a failed step leads to. Copies share the installer,
// the desktop and the error text. Everything but the sequence's steps runs on the main thread.
class ContentView {
public:
    ContentView(std::shared_ptr<const Installer> installer, std::shared_ptr<const Desktop> desktop);

    std::shared_ptr<const Installer> installer;
    // The text of the most recent failure; shown only by the alert.
    std::shared_ptr<std::optional<std::string>> errorText =
        std::make_shared<std::optional<std::string>>();

    // The logo (from the bundle's resources) and the status line in a margin; each time it comes
    // on screen it starts the install sequence from the main queue. Asks the installer once
    // whether everything is in place.
    std::unique_ptr<QWidget> body(const platform::Bundle& bundle = platform::Bundle::main()) const;

    // Runs the steps on the background executor and ends the application once the launcher runs.
    // A failed step ends the run and starts the error task; either way `completion` then runs on
    // the main thread, before the alert appears.
    void startInstallation(std::function<void()> completion = {}) const;
    void handleError(const std::exception_ptr& failure) const;
    void showErrorAlert(const std::string& title, const std::string& message) const;
    void openSupportForum() const;

private:
    std::shared_ptr<const Desktop> desktop_;
};

}  // namespace app
