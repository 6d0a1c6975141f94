/*
 * Turns a plain Return or Enter on chosen widgets into Space through one event filter that they
 * all share.
 */
#include "Views/Shell/ReturnActivates.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QObject>
#include <QWidget>

namespace varno {
namespace {

class ReturnAsSpace final : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (!plain || (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)) return false;
    // The control's own Space, press and release, so a button clicks once on the release.
    QKeyEvent space(key->type(), Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "),
                    key->isAutoRepeat());
    // Sent straight to the control, this passes the filter again, which lets it through because
    // its key is Space. The original key is then swallowed.
    QApplication::sendEvent(watched, &space);
    return true;
  }
};

}  // namespace

void returnActivates(QWidget* control) {
  if (!control) return;
  // Made on the first call and owned by the application object, which must exist by then.
  static auto* filter = new ReturnAsSpace(qApp);
  control->installEventFilter(filter);
}

}  // namespace varno
