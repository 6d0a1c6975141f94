#pragma once

namespace varno {

// The colours the vault screens give their symbols and notes; the views map them to the
// theme's colours.
enum class ColorRole { green, orange, red, secondary };

}  // namespace varno
