#pragma once

namespace varno {

// The Sync tab, the Export and Import sheets and the recovery confirmation in screenshot mode.
void registerPortabilityScreens();

}  // namespace varno
