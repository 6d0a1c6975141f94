#pragma once

namespace varno {

// The colour roles the skills screens and sheets ask for; the views map each to the theme's
// colour of the same name.
enum class SkillsTint { accent, primary, secondary, tertiary, blue, green, orange, red };

}  // namespace varno
