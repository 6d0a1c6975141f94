#pragma once

#include <QWidget>

#include "ViewModels/Onboarding/RecoverySectionModel.hpp"

class QPushButton;
class QVBoxLayout;

namespace varno {

class OverlayHost;

// The content of the settings' Recovery section: "Restore my original setup" and "Use Varno
// setup without routing", each behind a confirmation over `overlay`, with the outcome below
// them; without a snapshot only the explanation. The snapshot is looked for again each time
// the section comes on screen.
class RecoverySection final : public QWidget {
 public:
  RecoverySection(OverlayHost& overlay,
                  RecoverySectionModel::Actions actions = RecoverySectionModel::liveActions(),
                  QWidget* parent = nullptr);

  RecoverySectionModel& model() { return model_; }
  void refresh();
  // Shows the confirmation the model asks for now, if any.
  void confirm();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  RecoverySectionModel model_;
  OverlayHost& overlay_;
  QWidget* buttons_ = nullptr;
  QWidget* explanation_ = nullptr;
  QWidget* feedback_ = nullptr;
  QVBoxLayout* column_ = nullptr;
};

}  // namespace varno
