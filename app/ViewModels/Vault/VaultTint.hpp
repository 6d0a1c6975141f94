#pragma once

namespace varno {

// The colours the vault screens give their symbols and notes; the views map each to the theme's
// colour of the same name.
enum class VaultTint { green, orange, red, secondary, primary };

}  // namespace varno
