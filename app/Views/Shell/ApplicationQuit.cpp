#include "Views/Shell/ApplicationQuit.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <cstdio>
#include <cstdlib>

#include "QuorlMCPOps/OperationStop.hpp"
#include "Views/Shell/AppServices.hpp"
#include "Views/Shell/SingleInstance.hpp"

namespace varno {
namespace {

ApplicationQuit* active = nullptr;

}  // namespace

ApplicationQuit::ApplicationQuit(AppServices& services, SingleInstance* instance)
    : services_(services), instance_(instance) {
  // The request to quit reaches the application's filters before the toolkit closes the
  // windows; an end of the event loop without one (exit()) is told as it ends, before main goes
  // on to destroy the window and its workers.
  QCoreApplication::instance()->installEventFilter(this);
  aboutToQuit_ = QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                                  this, [this] { begin(); });
  active = this;
  previous_ = qInstallMessageHandler(&ApplicationQuit::handle);
}

ApplicationQuit::~ApplicationQuit() {
  QObject::disconnect(aboutToQuit_);
  qInstallMessageHandler(previous_);
  if (active == this) active = nullptr;
}

bool ApplicationQuit::tellsDisplayLoss(const QString& message) {
  // The X11 and Wayland platforms' words, which they say just before they exit.
  return message.startsWith(QLatin1String("The X11 connection broke")) ||
         message.startsWith(QLatin1String("The Wayland connection broke")) ||
         message.startsWith(QLatin1String("The Wayland connection experienced a fatal error"));
}

bool ApplicationQuit::eventFilter(QObject* watched, QEvent* event) {
  if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit) begin();
  return false;
}

void ApplicationQuit::begin() {
  if (instance_) instance_->stopListening();
  services_.beginQuit();
}

void ApplicationQuit::handle(QtMsgType type, const QMessageLogContext& context,
                             const QString& message) {
  ApplicationQuit* quit = active;
  // Said as before, so the log keeps why the run ended.
  if (quit && quit->previous_) {
    quit->previous_(type, context, message);
  } else {
    qt_message_output(type, context, message);
  }
  if (!quit || type != QtWarningMsg || !tellsDisplayLoss(message)) return;
  if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
    // From a thread of the platform's own: what is safe from any thread, then the end the
    // platform would bring.
    OperationStop::stopRunning();
    std::fflush(nullptr);
    std::_Exit(1);
  }
  if (quit->instance_) quit->instance_->stopListening();
  quit->services_.endAfterLostDisplay();
}

}  // namespace varno
