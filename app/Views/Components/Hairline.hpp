#pragma once

#include <QFrame>

namespace varno {

// A one-pixel line in the separator colour (at the given opacity): horizontal between rows and
// sections, vertical between columns.
QFrame* hairline(QWidget* parent, bool vertical = false, double opacity = 1.0);

}  // namespace varno
