#pragma once

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <string_view>

#include "Views/Components/SheetParts.hpp"

class QPushButton;

namespace varno {

// The pieces both rules sheets draw alike (beside those of every sync sheet).

// A sheet's frame: the window background on a rounded rectangle with a separator border.
class RulesSheetFrame : public QFrame {
 public:
  explicit RulesSheetFrame(QWidget* parent = nullptr) : QFrame(parent) {}

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A footer button in the sheets' looks; its title is shown as written ("&" is no shortcut mark).
QPushButton* rulesSheetButton(std::string_view title, const QString& name, bool prominent,
                              QWidget* parent);

}  // namespace varno
