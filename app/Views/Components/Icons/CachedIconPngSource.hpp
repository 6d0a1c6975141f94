#pragma once

#include "Sync/IconPngSource.hpp"

namespace varno {

class ImageCache;

// Icons for packs from the application's icon cache: the cached or freshly downloaded image,
// re-encoded as PNG whatever format it came in. Blocks while it downloads, like the cache.
class CachedIconPngSource final : public IconPngSource {
 public:
  explicit CachedIconPngSource(ImageCache& cache) : cache_(cache) {}

  std::optional<std::string> png(std::string_view address) override;

 private:
  ImageCache& cache_;
};

}  // namespace varno
