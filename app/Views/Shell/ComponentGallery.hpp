#pragma once

#include <QWidget>
#include <memory>

#include "Managers/Network/HttpGet.hpp"
#include "Views/Components/Icons/ImageCache.hpp"
#include "Views/Shell/AppContext.hpp"

namespace varno {

// Every shared component in its states, side by side: the screen "gallery.components".
class ComponentGallery final : public QWidget {
 public:
  explicit ComponentGallery(AppContext& context, QWidget* parent = nullptr);

  // The address of the sample icon the fixture home's icon cache holds.
  static constexpr const char* cachedIconURL = "https://icons.example/filesystem.png";

 private:
  double islandWidth_ = 300;
  // Icons whose download never ends, for the loading look. Going away stops the downloads; the
  // icon views, children destroyed after it, then only drop their tickets.
  std::unique_ptr<HttpGet> pendingHttp_;
  std::unique_ptr<ImageCache> pendingIcons_;
};

}  // namespace varno
