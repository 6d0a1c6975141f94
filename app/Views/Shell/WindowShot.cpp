#include "Views/Shell/WindowShot.hpp"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "Views/Components/Theme.hpp"
#include "Views/Shell/WindowList.hpp"

namespace varno {
namespace {

std::vector<std::string>& storedArguments() {
  static std::vector<std::string> arguments;
  return arguments;
}

// A translucent window (the approval panel) shows only its card: it is drawn on the window
// colour with a margin, so the card's shape and glass read in the picture.
QImage windowShotOnBackdrop(const QImage& window) {
  constexpr int margin = 32;
  QImage backdrop(window.size() + QSize(2 * margin, 2 * margin), QImage::Format_ARGB32);
  backdrop.setDevicePixelRatio(window.devicePixelRatio());
  backdrop.fill(Theme::color(ColorRole::windowBackground));
  QPainter painter(&backdrop);
  painter.drawImage(QPoint(margin, margin) / window.devicePixelRatio(), window);
  return backdrop;
}

bool capture(const std::string& path) {
  QWidget* window = WindowList::firstVisible();
  if (!window) return false;
  QImage image = window->grab().toImage();
  if (image.isNull()) return false;
  if (window->testAttribute(Qt::WA_TranslucentBackground)) image = windowShotOnBackdrop(image);
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  if (!image.save(&file, "PNG")) {
    file.remove();
    return false;
  }
  return file.flush();
}

}  // namespace

std::optional<std::string> WindowShot::requestedPath(const std::vector<std::string>& arguments) {
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    if (arguments[index] != "--shot") continue;
    if (index + 1 < arguments.size()) return arguments[index + 1];
    return std::nullopt;
  }
  return std::nullopt;
}

void WindowShot::setArguments(std::vector<std::string> arguments) {
  storedArguments() = std::move(arguments);
}

std::optional<std::string> WindowShot::requestedPath() { return requestedPath(storedArguments()); }

void WindowShot::captureKeyWindowAndExit(const std::string& path) {
  // Once the events the window's appearance queued (layout, first paint) are handled, the window
  // is on screen; the bench reads this wall-clock stamp to time exec → first window without the
  // settle wait, the capture and the exit.
  QTimer::singleShot(0, qApp, [] {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const std::string line =
        "window shown at: " +
        std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  });
  captureOnceSettled(path);
}

void WindowShot::captureOnceSettled(const std::string& path) {
  QTimer::singleShot(settleDelay, qApp, [path] {
    // A screen that waits for its work before the event loop runs (a sync, an import) lets
    // this timer fire inside its own event processing: the picture would show a half-built
    // screen, and the quit would be lost, since only a running loop can end. Wait until the
    // application's loop runs and the screen has settled.
    if (QThread::currentThread()->loopLevel() == 0) {
      captureOnceSettled(path);
      return;
    }
    if (capture(path)) {
      const std::string line = "shot written: " + path + "\n";
      std::fwrite(line.data(), 1, line.size(), stderr);
      std::fflush(stderr);
    }
    QApplication::quit();
  });
}

}  // namespace varno
