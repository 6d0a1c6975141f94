#pragma once

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QtGlobal>

namespace varno {

class AppServices;
class SingleInstance;

// How the running application ends, within seconds. A quit (the last window closed, "Quit
// Varno") lets go, before anything is waited for and before the toolkit closes the windows (the
// approval panel's close would deny what it shows, as if the user had), of all a worker may wait
// on (AppServices::beginQuit), and of the single-instance socket, so that a start made meanwhile
// waits for this run to end and then shows its window. The end of the display (the session
// ends: the toolkit says the connection broke, then exits at once) does the same and ends the
// process (AppServices::endAfterLostDisplay). Varno's windows never refuse to close, so a request
// to quit always ends the event loop. One at a time, on the main thread.
class ApplicationQuit final : public QObject {
 public:
  // `instance` may be none (a screenshot run).
  ApplicationQuit(AppServices& services, SingleInstance* instance);
  ~ApplicationQuit() override;
  ApplicationQuit(const ApplicationQuit&) = delete;
  ApplicationQuit& operator=(const ApplicationQuit&) = delete;

  // Whether the toolkit's warning says that the connection to the display is gone.
  static bool tellsDisplayLoss(const QString& message);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void begin();
  static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message);

  AppServices& services_;
  SingleInstance* instance_;
  QMetaObject::Connection aboutToQuit_;
  QtMessageHandler previous_ = nullptr;
};

}  // namespace varno
