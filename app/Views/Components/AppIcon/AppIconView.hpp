#pragma once

#include <QWidget>
#include <optional>

#include "Managers/Support/ObservableUserDefaults.hpp"
#include "ViewModels/Shell/AppIconChoice.hpp"

class QVariantAnimation;

namespace varno {

// The application's icon at `size`: the artwork in effect (for `choice`, or the stored choice
// when none is given, in the current appearance) in a rounded square with a soft shadow, or the
// brand mark when the artwork is missing. When the artwork in effect changes, the icon turns
// edge-on, swaps the artwork and turns back; its shadow fades while it turns. The widget leaves
// room around the icon for the shadow.
class AppIconView final : public QWidget {
 public:
  AppIconView(int size, std::optional<AppIconChoice> choice, ObservableUserDefaults& defaults,
              Dispatcher& dispatcher, QWidget* parent = nullptr);
  ~AppIconView() override;

  int iconSize() const { return size_; }
  const AppIconFlip& flip() const { return flip_; }
  // The angle drawn now: the flip's, or on its way there while motion is on.
  double drawnAngle() const { return drawnAngle_; }
  // The artwork in effect now.
  bool resolvedDark() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void flipChanged();
  QImage iconLayer(bool dark) const;

  int size_;
  int margin_;
  std::optional<AppIconChoice> choice_;
  ObservableUserDefaults& defaults_;
  ObserverList::Token choiceObserver_ = 0;
  AppIconFlip flip_;
  QVariantAnimation* turn_;
  double drawnAngle_ = 0;
  bool appeared_ = false;
};

}  // namespace varno
