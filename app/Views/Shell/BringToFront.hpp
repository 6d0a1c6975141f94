#pragma once

class QWidget;

namespace varno {

// Brings a top-level window to the user as a second start asks for it: shown, out of the task
// bar when it was minimised (keeping it maximised if it was), above the others and active.
void bringToFront(QWidget& window);

}  // namespace varno
