#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "installer/InstallerService.hpp"
#include "platform/foundation/Error.hpp"
#include "platform/tasks/BackgroundExecutor.hpp"
#include "platform/tasks/Executor.hpp"
#include "platform/ui/Alert.hpp"
#include "platform/ui/AnyView.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/State.hpp"
#include "platform/ui/URL.hpp"
#include "platform/ui/Workspace.hpp"
#include "update_client/ResourceError.hpp"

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

// The platform operations the view uses: the alert, the application object, the workspace and the
// executor that the install sequence runs on.
struct Desktop {
    using Alert = platform::ui::Alert;
    static platform::ui::Application& application() { return platform::ui::Application::shared(); }
    static platform::ui::Workspace& workspace() { return platform::ui::Workspace::shared(); }
    static platform::tasks::Executor& background() { return platform::tasks::background(); }
};

// The window's only view: the logo and a status line, and the install sequence that starts when the
// view comes on screen, with the alert that a failed step leads to. A value: copies share the
// installer and the error text. Everything but the sequence's steps runs on the main thread.
template <class Installer, class Platform = Desktop>
class BasicContentView {
public:
    explicit BasicContentView(std::shared_ptr<const Installer> installer)
        : installer(std::move(installer)) {}

    std::shared_ptr<const Installer> installer;
    // The text of the most recent failure; shown only by the alert.
    platform::ui::State<std::optional<std::string>> errorText;

    platform::ui::AnyView body() const;
    // The logo and the status line; asks the installer once whether everything is in place.
    std::vector<platform::ui::AnyView> vstackContent() const;
    // Starts the task that runs the sequence, and returns at once.
    void onAppearClosure() const;
    void taskClosure() const;

    // Runs the steps on the background executor and ends the application once the launcher runs.
    // A failed step ends the run and starts the error task; either way `completion` then runs on
    // the main thread, before the alert appears.
    void startInstallation(std::function<void()> completion = {}) const;
    void handleError(const update_client::ResourceError& error) const;
    void showErrorAlert(const std::string& title, const std::string& message) const;
    void openSupportForum() const;
};

using ContentView = BasicContentView<installer::InstallerService>;

template <class Installer, class Platform>
platform::ui::AnyView BasicContentView<Installer, Platform>::body() const {
    using namespace platform::ui;
    return AnyView(VStack{HorizontalAlignment::center, std::nullopt, vstackContent()})
        .padding(EdgeSet::all(), 32)
        .onAppear([view = *this] { view.onAppearClosure(); });
}

template <class Installer, class Platform>
std::vector<platform::ui::AnyView> BasicContentView<Installer, Platform>::vstackContent() const {
    using namespace platform::ui;
    const char* status = installer->isInstalled() ? kUpdatingStatus : kInstallingStatus;
    return {
        AnyView(Image("Launcher_logo").resizable(EdgeInsets{}, ResizingMode::stretch))
            .frame(128, 128, Alignment::center()),
        Text(status).font(Font::title2),
    };
}

template <class Installer, class Platform>
void BasicContentView<Installer, Platform>::onAppearClosure() const {
    platform::tasks::mainQueue()->post([view = *this] { view.taskClosure(); });
}

template <class Installer, class Platform>
void BasicContentView<Installer, Platform>::taskClosure() const {
    startInstallation();
}

template <class Installer, class Platform>
void BasicContentView<Installer, Platform>::startInstallation(
    std::function<void()> completion) const {
    Platform::background().post([view = *this, completion = std::move(completion)] {
        const auto finish = [completion] {
            if (completion) completion();
        };
        try {
            view.installer->createFolder();
            view.installer->installJavaIfNeeded();
            if (view.installer->checkForUpdate()) view.installer->downloadLauncher();
            view.installer->runLauncher();
        } catch (const platform::ErrorException& exception) {
            const auto failure =
                std::dynamic_pointer_cast<const update_client::ResourceError>(exception.error());
            if (!failure) throw;  // the steps fail with a ResourceError and nothing else
            platform::tasks::mainQueue()->post([view, failure, finish] {
                // The error task runs after this run has ended.
                platform::tasks::mainQueue()->post([view, failure] { view.handleError(*failure); });
                finish();
            });
            return;
        }
        platform::tasks::mainQueue()->post([finish] {
            Platform::application().terminate();
            finish();
        });
    });
}

template <class Installer, class Platform>
void BasicContentView<Installer, Platform>::handleError(
    const update_client::ResourceError& error) const {
    errorText.set(error.message());
    const std::optional<std::string> text = errorText.get();
    showErrorAlert(kErrorTitle, text ? *text : kUnknownError);
}

template <class Installer, class Platform>
void BasicContentView<Installer, Platform>::showErrorAlert(const std::string& title,
                                                           const std::string& message) const {
    typename Platform::Alert alert;
    alert.setMessageText(title);
    alert.setInformativeText(message);
    alert.setAlertStyle(platform::ui::AlertStyle::warning);
    alert.addButton(kRetryButton);
    alert.addButton(kSupportButton);
    alert.addButton(kCloseButton);
    switch (alert.runModal()) {
        case platform::ui::kAlertFirstButtonReturn:
            // The retry task: a whole new run, once this alert's task has ended.
            platform::tasks::mainQueue()->post([view = *this] { view.startInstallation(); });
            break;
        case platform::ui::kAlertSecondButtonReturn:
            openSupportForum();
            Platform::application().terminate();
            break;
        case platform::ui::kAlertThirdButtonReturn:
            Platform::application().terminate();
            break;
        default:
            break;
    }
}

template <class Installer, class Platform>
void BasicContentView<Installer, Platform>::openSupportForum() const {
    const auto url = platform::ui::URL::fromString(supportForumAddress());
    if (!url) return;
    (void)Platform::workspace().openURL(*url);
}

}  // namespace app
