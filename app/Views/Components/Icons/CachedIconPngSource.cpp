/*
 * Gets the icon through the image cache and encodes it as PNG in memory; a null image or a failed
 * encoding gives nullopt.
 */
#include "Views/Components/Icons/CachedIconPngSource.hpp"

#include <QBuffer>
#include <QByteArray>

#include "Views/Components/Icons/ImageCache.hpp"

namespace varno {

std::optional<std::string> CachedIconPngSource::png(std::string_view address) {
  const QImage image = cache_.image(std::string(address));
  if (image.isNull()) return std::nullopt;
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) return std::nullopt;
  return bytes.toStdString();
}

}  // namespace varno
