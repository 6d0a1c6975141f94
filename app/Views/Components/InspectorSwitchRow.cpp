/*
 * Builds a titled switch line and hands the switch back to the caller.
 */
#include "Views/Components/InspectorSwitchRow.hpp"

#include <QHBoxLayout>
#include <QLabel>

#include "Views/Components/Theme.hpp"
#include "Views/Components/ToggleSwitch.hpp"

namespace varno {

// The row owns both the label and the switch, so the pointer stored in `toggle` is valid only
// while the row lives. `toggle` itself must not be null.
QWidget* inspectorSwitchRow(const QString& title, QWidget* parent, ToggleSwitch** toggle,
                            int topMargin) {
  auto* row = new QWidget(parent);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, topMargin, 0, 0);
  auto* label = new QLabel(title, row);
  label->setFont(Theme::font(TextStyle::body));
  line->addWidget(label);
  line->addStretch(1);
  *toggle = new ToggleSwitch(ToggleSwitch::Size::small, row);
  (*toggle)->setAccessibleName(title);
  label->setBuddy(*toggle);
  line->addWidget(*toggle);
  return row;
}

}  // namespace varno
