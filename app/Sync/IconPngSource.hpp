#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varno {

// A server icon as PNG bytes, by its address; nothing when it cannot be had. May block while it
// fetches, so callers run off the main thread.
class IconPngSource {
 public:
  virtual ~IconPngSource() = default;
  virtual std::optional<std::string> png(std::string_view address) = 0;
};

// No icon is ever found: packs written without reaching the icon cache or the network.
class NoIconPngSource final : public IconPngSource {
 public:
  std::optional<std::string> png(std::string_view) override { return std::nullopt; }
};

}  // namespace varno
