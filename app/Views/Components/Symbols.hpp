#pragma once

#include <QIcon>
#include <QString>
#include <string_view>
#include <vector>

#include "Views/Components/Theme.hpp"

namespace varno {

// The symbol names screens use ("server.rack", "trash", …), each drawn by an Adwaita symbolic
// icon tinted with a colour role, as a template image. A name without a mapping draws a
// placeholder so a missing entry shows at a glance (and a test keeps the map complete).
class Symbols {
 public:
  // Points the icon search at the system's icon folders with the "Adwaita" theme: the offscreen
  // platform has no theme of its own.
  static void installIconTheme();

  static QIcon icon(std::string_view name, ColorRole role = ColorRole::secondaryText);
  static QIcon icon(std::string_view name, const QColor& tint);
  static bool isMapped(std::string_view name);
  static std::vector<std::string_view> mappedNames();
  // The Adwaita icon name of a mapped symbol, else empty.
  static QString themeName(std::string_view name);

 private:
  static QIcon draw(std::string_view name, const QColor& tint);
};

}  // namespace varno
