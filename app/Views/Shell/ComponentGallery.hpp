#pragma once

#include <QWidget>

#include "Views/Shell/AppContext.hpp"

namespace varno {

// Every shared component in its states, side by side: the screen "gallery.components".
class ComponentGallery final : public QWidget {
 public:
  explicit ComponentGallery(AppContext& context, QWidget* parent = nullptr);

 private:
  double islandWidth_ = 300;
};

}  // namespace varno
