#include "Views/Settings/SettingsWindow.hpp"

#include <QShortcut>
#include <QVBoxLayout>

#include "Views/Components/PlaceholderView.hpp"
#include "Views/Shell/WindowList.hpp"

namespace varno {

SettingsWindow::SettingsWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("settingsWindow"));
  setWindowTitle(QStringLiteral("Settings"));
  setMinimumSize(480, 400);
  resize(520, 480);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new PlaceholderView("gearshape", QStringLiteral("Settings"),
                                        QStringLiteral("General, Sync, Security, Advanced and About."),
                                        this));
  WindowList::add(this);
  // Closed from the keyboard as every desktop settings window is: Escape and Ctrl+W.
  for (const QKeySequence& keys :
       {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
    auto* shortcut = new QShortcut(keys, this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, &QWidget::close);
  }
}

}  // namespace varno
