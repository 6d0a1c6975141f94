#pragma once

#include <filesystem>
#include <functional>

namespace varno {

struct AppContext;
class OverlayHost;

// Opens the Import sheet for a pack over the given host; false when it cannot.
using PresentImport =
    std::function<bool(OverlayHost& host, AppContext& context, const std::filesystem::path& pack)>;

// Shows the Backup sheet over the host (the settings window's) on the application's coordinator.
// "Restore" opens the Import sheet through `presentImport` on a host stacked over the Backup
// sheet, so closing it leaves the Backup sheet as it was. False without a coordinator.
bool presentBackupSheet(AppContext& context, OverlayHost& host, PresentImport presentImport);

}  // namespace varno
