#include "Views/Shell/BringToFront.hpp"

#include <QWidget>

namespace varno {

void bringToFront(QWidget& window) {
  // Raising a minimised window leaves it in the task bar: its state has to change first.
  if (window.isMinimized()) {
    window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  }
  window.show();
  window.raise();
  window.activateWindow();
}

}  // namespace varno
