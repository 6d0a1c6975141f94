#pragma once

#include <QWidget>
#include <functional>
#include <optional>

#include "ViewModels/Onboarding/OnboardingFooter.hpp"

class QHBoxLayout;
class QPushButton;
class QSpacerItem;

namespace varno {

class InspectorActionButton;

// Every step's frame: the content above a faint divider and the footer, whose back button sits
// at the leading edge and whose primary button (at least 180 wide, pressed by Return while it is
// enabled) at the trailing edge, or in the middle when it stands alone.
class OnboardingShell final : public QWidget {
 public:
  static constexpr int primaryMinimumWidth = 180;

  explicit OnboardingShell(QWidget* content, QWidget* parent = nullptr);

  void setActions(const std::optional<NavAction>& back, const std::optional<NavAction>& primary);
  // Runs a pressed button.
  std::function<void(const NavAction&)> onPress;

  QPushButton* backButton() const;
  QPushButton* primaryButton() const { return primary_; }

 private:
  void pressPrimary();
  void keepTheKeys();

  InspectorActionButton* back_;
  QPushButton* primary_;
  QSpacerItem* trailingRoom_;
  QHBoxLayout* footer_;
  std::optional<NavAction> backAction_;
  std::optional<NavAction> primaryAction_;
};

}  // namespace varno
