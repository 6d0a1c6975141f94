#pragma once

namespace varno {

// The rules section's screens: the grid, the inspector (collapsed and expanded), and the export
// and sync sheets.
void registerRulesScreens();

}  // namespace varno
