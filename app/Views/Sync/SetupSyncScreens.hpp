#pragma once

namespace varno {

// The Sync sheet's screens over the settings window: with a shared folder, without one, and
// after a sync whose folder went away.
void registerSetupSyncScreens();

}  // namespace varno
