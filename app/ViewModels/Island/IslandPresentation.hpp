#pragma once

#include <string_view>

namespace varno {

// The sheets and popovers the command island opens. Until their own screens exist each shows
// its title and a line saying it is not available yet.
enum class IslandPresentation { addServer, addSecret, skillsSync, rulesSync, rulesExport };

struct IslandPresentationText {
  std::string_view title;
  std::string_view message;
};

constexpr IslandPresentationText placeholderText(IslandPresentation presentation) {
  switch (presentation) {
    case IslandPresentation::addServer:
    case IslandPresentation::addSecret:
    case IslandPresentation::skillsSync:
      // The add-server and add-secret forms and the skills sync sheet are screens of their own.
      return {};
    case IslandPresentation::rulesSync:
      return {"Sync Rules", "Syncing rules to client apps from here is not available yet."};
    case IslandPresentation::rulesExport:
      return {"Export Rules", "Exporting rules from here is not available yet."};
  }
  return {};
}

// Popovers hang from the button that opened them; the others are sheets over the window.
constexpr bool isPopover(IslandPresentation presentation) {
  return presentation == IslandPresentation::addServer ||
         presentation == IslandPresentation::addSecret;
}

}  // namespace varno
