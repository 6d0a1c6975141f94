#pragma once

namespace varno {

// The colours the shell's models give their texts, dots and symbols; the views map each to the
// theme's colour of the same name (accent is the user's tint).
enum class ShellTint { accent, secondary, tertiary, green, orange, red };

}  // namespace varno
