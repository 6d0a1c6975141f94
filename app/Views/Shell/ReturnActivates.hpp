#pragma once

class QWidget;

namespace varno {

// Return and Enter act on a focused control of the window's chrome (the toolbar, the command
// island, the account pill) as Space does: the window has no default button that Return would
// otherwise press, and a keyboard user expects the control under the focus ring to answer.
void returnActivates(QWidget* control);

}  // namespace varno
