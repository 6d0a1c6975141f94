// The desktop application's entry: installs the crash-report handler, takes a copy of the
// arguments before the toolkit strips its own, picks the offscreen platform for a screenshot
// without a display, runs the start-up sequence and shows the window (or the screen named by
// --screen).

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "Managers/Feedback/CrashReportHandler.hpp"
#include "Managers/Feedback/FeedbackHost.hpp"
#include "Managers/Support/ApplicationSupportFolder.hpp"
#include "Views/Components/AppIcon/WindowIconApplier.hpp"
#include "Views/Components/Icons/ImageCache.hpp"
#include "Views/Components/Motion.hpp"
#include "Views/Components/Symbols.hpp"
#include "Views/Shell/AppServices.hpp"
#include "Views/Shell/AppWindow.hpp"
#include "Views/Shell/ApplicationQuit.hpp"
#include "Views/Shell/BringToFront.hpp"
#include "Views/Shell/OffscreenScreen.hpp"
#include "Views/Shell/ScreenCatalog.hpp"
#include "Views/Shell/SingleInstance.hpp"
#include "Views/Shell/WindowShot.hpp"

namespace {

std::optional<std::string> optionValue(const std::vector<std::string>& arguments,
                                       const std::string& option) {
  for (std::size_t index = 1; index + 1 < arguments.size(); ++index) {
    if (arguments[index] == option) return arguments[index + 1];
  }
  return std::nullopt;
}

bool hasArgument(const std::vector<std::string>& arguments, const std::string& wanted) {
  for (std::size_t index = 1; index < arguments.size(); ++index) {
    if (arguments[index] == wanted) return true;
  }
  return false;
}

bool environmentSet(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything can crash: a report of the crash waits for the next feedback form.
  varno::CrashReportHandler::install(varno::CrashReportHandler::folder(),
                                     varno::FeedbackHost::crashProcessName(),
                                     varno::FeedbackHost::appVersion());
  // Before any image is read: the account picture may be decoded before the first icon.
  varno::ImageCache::limitDecoders();
  const std::vector<std::string> arguments(argv, argv + argc);
  varno::ScreenCatalog::registerAll();
  if (hasArgument(arguments, "--list-screens")) {
    for (const auto& name : varno::ScreenCatalog::names()) std::cout << name << '\n';
    return 0;
  }
  varno::WindowShot::setArguments(arguments);
  const bool platformNamed =
      hasArgument(arguments, "-platform") || environmentSet("QT_QPA_PLATFORM");
  const bool hasDisplay = environmentSet("DISPLAY") || environmentSet("WAYLAND_DISPLAY");
  // A shot without a display draws on a screen of a desktop's size.
  std::unique_ptr<varno::OffscreenScreen> offscreen;
  if (!platformNamed && !hasDisplay) {
    if (varno::WindowShot::requestedPath()) {
      offscreen = std::make_unique<varno::OffscreenScreen>();
      setenv("QT_QPA_PLATFORM", offscreen->platform().c_str(), 1);
    } else {
      std::cerr << "Varno needs a desktop session (neither DISPLAY nor WAYLAND_DISPLAY is set). "
                   "`make shots` renders its screens without one.\n";
      return 1;
    }
  }

  // One Varno per user: a second start (a second click, autostart and a manual start) shows the
  // first one's window and ends, before it reaches the display or the vault's socket. A shot is
  // not a session: it runs beside one.
  std::unique_ptr<varno::SingleInstance> instance;
  if (!varno::WindowShot::requestedPath()) {
    instance = std::make_unique<varno::SingleInstance>(varno::applicationSupportFolder());
    const auto outcome = instance->acquire();
    if (outcome == varno::SingleInstance::Outcome::anotherRuns) return 0;
    if (outcome == varno::SingleInstance::Outcome::refused) {
      // Said where it is seen: on the terminal, and in a dialog for a start from the desktop.
      std::cerr << instance->problem() << '\n';
      QApplication application(argc, argv);
      QMessageBox::critical(nullptr, QStringLiteral("Varno"),
                            QString::fromStdString(instance->problem()));
      return 1;
    }
  }

  QApplication application(argc, argv);
  // What the shot starts (a server, a shell) gets the platform alone.
  if (offscreen) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    offscreen->removeFile();
  }
  QApplication::setApplicationName(QStringLiteral("Varno"));
  QApplication::setApplicationVersion(
      QString::fromUtf8(varno::appVersion().data(), int(varno::appVersion().size())));
  varno::Symbols::installIconTheme();
  // Screenshots show every end state at once.
  varno::Motion::setEnabled(!varno::WindowShot::requestedPath());

  varno::AppServices services;
  // A quit, or the end of the display, ends the run within seconds, and a start made meanwhile
  // waits for that end to show its own window.
  const varno::ApplicationQuit quit(services, instance.get());
  services.runStartupSequence();
  varno::AppWindow window(services.context());
  // The chosen icon is not kept by the desktop between runs: every start applies it again.
  varno::WindowIconApplier().apply(varno::currentAppIconChoice(services.context().defaults));
  window.show();
  if (instance) {
    instance->setOnRaise([&window] { varno::bringToFront(window); });
  }
  if (const auto screen = optionValue(arguments, "--screen")) {
    if (!varno::ScreenCatalog::show(*screen, window)) {
      std::cerr << "Unknown screen \"" << *screen << "\"; `Varno --list-screens` names them.\n";
      return 2;
    }
  }
  return application.exec();
}
