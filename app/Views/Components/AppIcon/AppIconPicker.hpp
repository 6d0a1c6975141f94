#pragma once

#include <QAbstractButton>
#include <QWidget>
#include <array>
#include <functional>

#include "ViewModels/Shell/AppIconChoice.hpp"

namespace varno {

// Three thumbnails of `thumb` side, 16 apart, one per icon choice in order: "System" split along
// the diagonal between the light and the dark face, then "Light" and "Dark". A click selects its
// choice and reports it; the users store and apply it. A face whose artwork is missing is flat
// light grey or black.
class AppIconPicker final : public QWidget {
 public:
  AppIconPicker(AppIconChoice selection, int thumb, QWidget* parent = nullptr);

  AppIconChoice selection() const { return selection_; }
  // Replaces the selection shown (the caller's write); does not report it.
  void setSelection(AppIconChoice choice);
  QAbstractButton* tile(AppIconChoice choice) const;

  std::function<void(AppIconChoice)> onSelectionChanged;

 private:
  AppIconChoice selection_;
  std::array<QAbstractButton*, 3> tiles_{};
};

}  // namespace varno
