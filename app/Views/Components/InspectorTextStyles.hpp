#pragma once

#include <QColor>
#include <QFont>

class QLabel;
class QWidget;

namespace varno {

// Draws a widget's text (window text) in `color`.
void setTextColor(QWidget* widget, const QColor& color);

// An inspector's section title: caption size at semibold, upper case, letters 0.5 apart, in the
// secondary colour. The label keeps its text as given; only its drawing is upper case.
QFont inspectorSectionHeaderFont();
void applyInspectorSectionHeader(QLabel* label);

// An inspector's value (a path, an id, a command): the monospaced font at caption size, text the
// user can select and copy.
QFont inspectorMonospacedValueFont();
void applyInspectorMonospacedValue(QLabel* label);

}  // namespace varno
