/*
 * Maps the window's sections, view modes and Discover sources to the fixed strings and rules that
 * the interface uses. The section title doubles as the raw value, and appSectionFromRawValue
 * searches by it, so rewording a title also changes which raw values are recognised.
 */
#include "ViewModels/Shell/AppSection.hpp"

namespace varno {

std::string_view title(AppSection section) {
  switch (section) {
    case AppSection::servers: return "Servers";
    case AppSection::discover: return "Discover";
    case AppSection::skills: return "Skills";
    case AppSection::rules: return "Rules";
    case AppSection::vault: return "Vault";
    case AppSection::activity: return "Activity";
    case AppSection::trash: return "Trash";
  }
  // Reached only by a value outside the enum, since each section returns above.
  return "";
}

std::optional<AppSection> appSectionFromRawValue(std::string_view rawValue) {
  for (const auto section : allAppSections) {
    if (title(section) == rawValue) return section;
  }
  return std::nullopt;
}

std::string_view sidebarSymbol(AppSection section) {
  switch (section) {
    case AppSection::servers: return "server.rack";
    case AppSection::discover: return "square.stack.3d.up";
    case AppSection::skills: return "lightbulb";
    case AppSection::rules: return "doc.text";
    case AppSection::vault: return "key.fill";
    case AppSection::activity: return "chart.bar.xaxis";
    case AppSection::trash: return "trash";
  }
  return "";
}

// AppModel::showsInspector combines this with the user's open or closed choice, so the column
// stays hidden in these two sections even while that choice is open.
bool hasInspector(AppSection section) {
  return section != AppSection::activity && section != AppSection::trash;
}

std::string_view rawValue(ViewMode mode) { return mode == ViewMode::list ? "list" : "grid"; }

std::string_view rawValue(DiscoverSource source) {
  return source == DiscoverSource::mcp ? "mcp" : "skills";
}

}  // namespace varno
