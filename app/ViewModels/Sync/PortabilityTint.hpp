#pragma once

namespace varno {

// The colour roles the Export and Import sheets ask for; the view maps each to the theme's
// colour of the same name.
enum class PortabilityTint { accent, primary, secondary, tertiary, green, orange, red };

}  // namespace varno
