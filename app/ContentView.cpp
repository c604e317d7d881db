#include "app/ContentView.hpp"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QShowEvent>
#include <QVBoxLayout>
#include <utility>

#include "update_client/ResourceError.hpp"

namespace app {

namespace {

constexpr int kMargin = 32;
constexpr int kLogoSide = 128;
// The stack's spacing and the title 2 text style, in points.
constexpr int kSpacing = 8;
constexpr int kTitle2Size = 17;

// The logo stretched over its square, whatever the image's own size; a missing image leaves the
// square empty.
class Logo final : public QWidget {
public:
    explicit Logo(QPixmap pixmap) : pixmap_(std::move(pixmap)) {
        setFixedSize(kLogoSide, kLogoSide);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (pixmap_.isNull()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(rect(), pixmap_);
    }

private:
    QPixmap pixmap_;
};

class Content final : public QWidget {
public:
    explicit Content(std::function<void()> onAppear) : onAppear_(std::move(onAppear)) {}

protected:
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        // A spontaneous show is the window system's (a window restored from the dock, say); the
        // view came on screen when the program showed it.
        if (!event->spontaneous()) onAppear_();
    }

private:
    std::function<void()> onAppear_;
};

// The failure's own text: a ResourceError's message, another error's description, an
// exception's what(); none for anything else.
std::optional<std::string> textOf(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const platform::ErrorException& exception) {
        const platform::ErrorPtr& error = exception.error();
        if (const auto resource =
                std::dynamic_pointer_cast<const update_client::ResourceError>(error)) {
            return resource->message();
        }
        if (error) return error->localizedDescription();
    } catch (const std::exception& exception) {
        if (*exception.what() != '\0') return exception.what();
    } catch (...) {
    }
    return std::nullopt;
}

}  // namespace

std::string supportForumAddress() {
    return std::string(TOLVERA_SUPPORT_SITE_URL) + "/forum_support";
}

ContentView::ContentView(std::shared_ptr<const Installer> installer,
                         std::shared_ptr<const Desktop> desktop)
    : installer(std::move(installer)), desktop_(std::move(desktop)) {}

std::unique_ptr<QWidget> ContentView::body(const platform::Bundle& bundle) const {
    auto content = std::make_unique<Content>(
        [view = *this] { view.desktop_->mainQueue().post([view] { view.startInstallation(); }); });
    auto* stack = new QVBoxLayout(content.get());
    stack->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    stack->setSpacing(kSpacing);

    QPixmap logo;
    if (const auto file = bundle.urlForResource("Launcher_logo", "png")) {
        logo.load(QString::fromStdString(file->string()));
    }
    stack->addWidget(new Logo(std::move(logo)), 0, Qt::AlignHCenter);

    auto* status = new QLabel(installer->isInstalled() ? kUpdatingStatus : kInstallingStatus);
    status->setTextFormat(Qt::PlainText);
    QFont font = status->font();
    font.setPixelSize(kTitle2Size);
    status->setFont(font);
    stack->addWidget(status, 0, Qt::AlignHCenter);
    return content;
}

void ContentView::startInstallation(std::function<void()> completion) const {
    desktop_->background().post([view = *this, completion = std::move(completion)] {
        std::exception_ptr failure;
        try {
            view.installer->createFolder();
            const platform::FileLock lock = view.installer->lockDataFolder();
            view.installer->installJavaIfNeeded();
            if (view.installer->checkForUpdate()) view.installer->downloadLauncher();
            view.installer->runLauncher();
        } catch (...) {
            // Whatever a step throws ends the run in the alert, never the process.
            failure = std::current_exception();
        }
        // The lock has gone with its scope: a waiting start goes on while this one's alert is up.
        view.desktop_->mainQueue().post([view, failure, completion] {
            if (failure) {
                // The error task runs after this run has ended.
                view.desktop_->mainQueue().post([view, failure] { view.handleError(failure); });
            } else {
                view.desktop_->terminate();
            }
            if (completion) completion();
        });
    });
}

void ContentView::handleError(const std::exception_ptr& failure) const {
    *errorText = textOf(failure);
    const std::optional<std::string> text = *errorText;
    showErrorAlert(kErrorTitle, text ? *text : kUnknownError);
}

void ContentView::showErrorAlert(const std::string& title, const std::string& message) const {
    const platform::ui::Alert alert{title, message, {kRetryButton, kSupportButton, kCloseButton}};
    switch (desktop_->runModal(alert)) {
        case platform::ui::kAlertFirstButtonReturn:
            // The retry task: a whole new run, once this alert's task has ended.
            desktop_->mainQueue().post([view = *this] { view.startInstallation(); });
            break;
        case platform::ui::kAlertSecondButtonReturn:
            openSupportForum();
            desktop_->terminate();
            break;
        case platform::ui::kAlertThirdButtonReturn:
            desktop_->terminate();
            break;
        default:
            break;
    }
}

void ContentView::openSupportForum() const {
    desktop_->openURL(supportForumAddress());
}

}  // namespace app
