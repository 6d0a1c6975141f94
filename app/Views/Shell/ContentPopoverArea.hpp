#pragma once

#include "Views/Shell/OverlayHost.hpp"

namespace varno {

// Where the window's popovers stay: one anchored in the content area (the island's, the
// toolbar's) stays inside `content` and never hangs out over the sidebar; one anchored anywhere
// else (the sidebar's foot) may reach over the content. Both widgets are watched: once either is
// gone, or the content is hidden, the whole host is the area.
OverlayHost::PopoverArea contentPopoverArea(QWidget* content, QWidget* host);

}  // namespace varno
