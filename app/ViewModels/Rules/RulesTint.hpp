#pragma once

namespace varno {

// The colour roles the rules screens and sheets ask for; the views map each to the theme's
// colour of the same name.
enum class RulesTint { accent, secondary, tertiary, blue, green, orange, red };

}  // namespace varno
