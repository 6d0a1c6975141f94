#pragma once

#include <QWidget>

namespace varno {

// A group of glass shapes that a toolkit with live glass would blend when closer than `spacing`.
// Ours draws each panel on its own, so the container is a plain holder that changes nothing in
// the layout or the look of what it holds; its caller lays the content out.
class GlassContainer final : public QWidget {
 public:
  explicit GlassContainer(double spacing, QWidget* parent = nullptr)
      : QWidget(parent), spacing_(spacing) {}

  double spacing() const { return spacing_; }

 private:
  double spacing_;
};

}  // namespace varno
