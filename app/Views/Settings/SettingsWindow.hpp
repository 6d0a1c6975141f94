#pragma once

#include <QWidget>

namespace varno {

// The settings window: its own top-level window, as on every desktop. Stands for the panes
// until they are there.
class SettingsWindow final : public QWidget {
 public:
  explicit SettingsWindow(QWidget* parent = nullptr);
};

}  // namespace varno
