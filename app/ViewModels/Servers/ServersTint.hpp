#pragma once

namespace varno {

// The colour roles the server screens ask for; the views map each to the theme's colour of the
// same name.
enum class ServersTint { accent, secondary, tertiary, blue, green, orange, red, purple };

}  // namespace varno
