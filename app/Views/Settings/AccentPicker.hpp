#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>

#include "ViewModels/Settings/AccentChoice.hpp"

namespace varno {

// One row of the nine accent swatches (22 points, 9 apart), then the current choice's label in
// the caption font and the secondary colour. The checked swatch carries a white check and an
// outer ring in the primary text colour, 2 wide and 3 outside it; a name that is no choice
// checks none. A press reports its choice; the owner stores it.
class AccentPicker final : public QWidget {
 public:
  static constexpr int swatchSize = 22;
  static constexpr int spacing = 9;
  static constexpr int ringGap = 3;
  static constexpr int ringWidth = 2;

  explicit AccentPicker(QWidget* parent = nullptr);

  // What the row shows: the checked swatch (none for a stored name that is no choice) and the
  // label beside the swatches.
  void setSelection(std::optional<AccentChoice> checked, const QString& label);
  std::optional<AccentChoice> checked() const { return checked_; }
  QAbstractButton* swatch(AccentChoice choice) const;

  std::function<void(AccentChoice)> onPicked;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QRectF swatchRect(std::size_t index) const;

  std::array<QAbstractButton*, 9> swatches_{};
  QLabel* label_;
  std::optional<AccentChoice> checked_;
};

}  // namespace varno
