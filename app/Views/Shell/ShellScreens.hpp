#pragma once

namespace varno {

// The shell's screens: main.<section> for every section, onboarding and settings.
void registerShellScreens();

}  // namespace varno
