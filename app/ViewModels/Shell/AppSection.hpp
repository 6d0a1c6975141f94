#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace varno {

// The sections of the main window, in sidebar order. Each section's title is its raw value.
enum class AppSection { servers, discover, skills, rules, vault, activity, trash };

inline constexpr std::array<AppSection, 7> allAppSections{
    AppSection::servers, AppSection::discover, AppSection::skills, AppSection::rules,
    AppSection::vault,   AppSection::activity, AppSection::trash};

// "Servers", "Discover", … : the sidebar title and the raw value.
std::string_view title(AppSection section);
// The section whose title is exactly `rawValue` (case-sensitive), else nullopt.
std::optional<AppSection> appSectionFromRawValue(std::string_view rawValue);
// The symbol name of the sidebar row ("server.rack", …).
std::string_view sidebarSymbol(AppSection section);
// Every section but activity and trash has an inspector column; the main window, its toolbar
// and the command island share this rule.
bool hasInspector(AppSection section);

// How section screens lay out their items; one value for all sections.
enum class ViewMode { list, grid };
std::string_view rawValue(ViewMode mode);

// Which catalogue the Discover section browses.
enum class DiscoverSource { mcp, skills };
std::string_view rawValue(DiscoverSource source);

}  // namespace varno
