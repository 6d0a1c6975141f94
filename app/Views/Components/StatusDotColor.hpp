/*
 * Maps a status to the theme colour for its dot, looked up on each call.
 */
#pragma once

#include <QColor>

#include "ViewModels/Island/StatusDot.hpp"
#include "Views/Components/Theme.hpp"

namespace varno {

inline QColor statusDotColor(StatusDot dot) {
  switch (dot) {
    case StatusDot::green:
      return Theme::color(ColorRole::green);
    case StatusDot::orange:
      return Theme::color(ColorRole::orange);
    case StatusDot::yellow:
      return Theme::color(ColorRole::yellow);
    case StatusDot::secondary:
      // Leaves the switch for the shared return, which gives the secondary text colour.
      break;
  }
  return Theme::color(ColorRole::secondaryText);
}

}  // namespace varno
