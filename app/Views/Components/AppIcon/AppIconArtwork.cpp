/*
 * Loads icon images from the program's resources and offers a flat colour for when there is none;
 * the artworks are cached by appearance, light or dark.
 */
#include "Views/Components/AppIcon/AppIconArtwork.hpp"

#include <map>

#include "ViewModels/Shell/AppIconChoice.hpp"

namespace varno {

std::optional<QImage> AppIconArtwork::image(bool dark) {
  static std::map<bool, QImage> cache;  // main thread only
  if (const auto it = cache.find(dark); it != cache.end()) return it->second;
  const auto name = artworkName(dark);
  // The name's length is passed along, so its characters need not end in a null.
  QImage loaded(QStringLiteral(":/") + QString::fromLatin1(name.data(), qsizetype(name.size())) +
                QStringLiteral(".png"));
  if (loaded.isNull()) return std::nullopt;
  cache.emplace(dark, loaded);
  return loaded;
}

QIcon AppIconArtwork::applicationIcon() {
  const QImage image(QStringLiteral(":/VarnoAppIcon.png"));
  return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

QColor AppIconArtwork::fallbackFace(bool dark) {
  return dark ? QColor(Qt::black) : QColor::fromRgbF(0.92f, 0.92f, 0.92f);
}

}  // namespace varno
