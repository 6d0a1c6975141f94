#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <optional>

namespace varno {

// The two icon artworks (":/VarnoIconLight.png", ":/VarnoIconDark.png") and the application's
// own icon (":/VarnoAppIcon.png"), compiled into the program. An artwork is loaded on first use
// and kept for the process; one that fails to load is tried again at the next use.
class AppIconArtwork {
 public:
  static std::optional<QImage> image(bool dark);
  // The installed icon, shown for "System"; empty when the program carries none.
  static QIcon applicationIcon();
  // The flat face a thumbnail shows when its artwork is missing: light grey or black.
  static QColor fallbackFace(bool dark);
  // The corner radius of an icon of `size`.
  static double cornerRadius(double size) { return size * 0.2237; }
};

}  // namespace varno
