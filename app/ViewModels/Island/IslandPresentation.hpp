#pragma once

#include <string_view>

namespace varno {

// The sheets and popovers the command island opens.
enum class IslandPresentation { addServer, addSecret, skillsSync, rulesSync, rulesExport };

// Popovers hang from the button that opened them; the others are sheets over the window.
constexpr bool isPopover(IslandPresentation presentation) {
  return presentation == IslandPresentation::addServer ||
         presentation == IslandPresentation::addSecret;
}

}  // namespace varno
