#pragma once

#include <QWidget>

namespace varno {

// Every shared component in its states, side by side: the screen "gallery.components".
class ComponentGallery final : public QWidget {
 public:
  explicit ComponentGallery(QWidget* parent = nullptr);
};

}  // namespace varno
