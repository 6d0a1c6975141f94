#pragma once

#include <array>
#include <string_view>

namespace varno {

// The settings window's tabs, in their order.
enum class SettingsTab { general, sync, security, advanced, about };

inline constexpr std::array<SettingsTab, 5> allSettingsTabs{
    SettingsTab::general, SettingsTab::sync, SettingsTab::security, SettingsTab::advanced,
    SettingsTab::about};

// "General", "Sync", "Security", "Advanced", "About".
std::string_view title(SettingsTab tab);
// The tab's symbol: "gearshape", "arrow.triangle.2.circlepath", "lock.shield",
// "wrench.and.screwdriver", "info.circle".
std::string_view symbol(SettingsTab tab);

}  // namespace varno
