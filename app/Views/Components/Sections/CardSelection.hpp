#pragma once

class QWidget;

namespace varno {

// The selected look of rows and cards on a rounded rectangle of `radius`: selected, the tint at
// 12 % over the widget and a 1.5-px tint border inside its bounds; unselected, neither. Either
// way the widget is clipped to the rounded rectangle, which is also where it takes clicks. The
// overlay never takes clicks. Calling it again updates the look.
void applyCardSelection(QWidget* widget, bool isSelected, double radius);

// The look a widget was given, for tests: whether it shows as selected, and its radius.
bool cardSelectionShown(const QWidget* widget);

}  // namespace varno
