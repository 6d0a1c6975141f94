#pragma once

namespace varno {

// The maintenance screens: "main.trash-search" (the fixture's trash searched for "server", at
// the window's minimum size),
// "main.trash-empty", "settings.advanced-report" (the uninstall section after a run over the
// fixture home, one client failing) and "confirm.uninstall".
void registerMaintenanceScreens();

}  // namespace varno
