#pragma once

namespace varno {

// The Backup sheet's screens over the settings window: "sheet.backup", "sheet.backup-empty",
// "sheet.backup-unavailable" and "sheet.backup-error".
void registerBackupScreens();

}  // namespace varno
