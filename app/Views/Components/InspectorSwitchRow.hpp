#pragma once

#include <QString>

class QWidget;

namespace varno {

class ToggleSwitch;

// An inspector's switch line ("Active"): the title in the body font on the leading side and a
// small switch on the trailing side, which the title names for screen readers. Returns the line,
// `topMargin` above it; the switch comes back through `toggle`.
QWidget* inspectorSwitchRow(const QString& title, QWidget* parent, ToggleSwitch** toggle,
                            int topMargin = 0);

}  // namespace varno
