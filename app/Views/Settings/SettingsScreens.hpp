#pragma once

namespace varno {

// The settings window's screens: "settings" (the General tab), "settings.general-minimum" (at
// the window's minimum size), "settings.security" (the vault on), "settings.security-off",
// "settings.advanced" and "settings.about".
void registerSettingsScreens();

}  // namespace varno
