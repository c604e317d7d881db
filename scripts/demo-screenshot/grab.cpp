// Saves a picture of what the X screen shows, cropped to what is drawn on the empty background.
//
//   grab OUT.png [--differs-from EARLIER.png] [--timeout SECONDS]
//
// Waits until something is drawn (and, when asked, until the picture differs from an earlier
// one), then until two grabs in a row agree, so that a window is taken once it has painted.

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <cstdio>
#include <optional>

namespace {

constexpr int kMargin = 24;

QImage grabScreen() {
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(
        QImage::Format_RGB32);
}

// The part of the screen that differs from the background colour of its top-left corner, with a
// margin; none when the screen is one colour.
std::optional<QRect> drawnArea(const QImage& screen) {
    const QRgb background = screen.pixel(0, 0);
    QRect area;
    for (int y = 0; y < screen.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(screen.constScanLine(y));
        for (int x = 0; x < screen.width(); ++x) {
            if (line[x] != background) area |= QRect(x, y, 1, 1);
        }
    }
    if (area.isNull()) return std::nullopt;
    return area.adjusted(-kMargin, -kMargin, kMargin, kMargin).intersected(screen.rect());
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    const QStringList arguments = QGuiApplication::arguments();
    if (arguments.size() < 2) {
        std::fprintf(stderr,
                     "usage: grab OUT.png [--differs-from EARLIER.png] [--timeout SECONDS]\n");
        return 2;
    }
    const QString out = arguments[1];
    QImage earlier;
    int timeoutSeconds = 60;
    for (int i = 2; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == "--differs-from") {
            earlier = QImage(arguments[i + 1]).convertToFormat(QImage::Format_RGB32);
        }
        if (arguments[i] == "--timeout") timeoutSeconds = arguments[i + 1].toInt();
    }

    QElapsedTimer clock;
    clock.start();
    QImage previous;
    while (clock.elapsed() < timeoutSeconds * 1000LL) {
        const QImage screen = grabScreen();
        const std::optional<QRect> area = drawnArea(screen);
        if (area && screen == previous) {
            const QImage picture = screen.copy(*area);
            if (picture != earlier) {
                if (!picture.save(out)) {
                    std::fprintf(stderr, "cannot write %s\n", qPrintable(out));
                    return 1;
                }
                return 0;
            }
        }
        previous = screen;
        QThread::msleep(300);
    }
    std::fprintf(stderr, "nothing new on the screen within %d s\n", timeoutSeconds);
    return 1;
}
