#pragma once

#include <QFrame>
#include <functional>
#include <memory>

#include "ViewModels/Sync/SyncSettingsModel.hpp"

class QLabel;
class QPushButton;

namespace varno {

class BusySpinner;
class OverlayHost;
class SyncSettingsBuilder;
class ToggleSwitch;

// The "Sync" sheet, 460 × 540, over a model made for this opening: the switch that lets this
// computer take part, the line that vault secrets stay on each computer (with the plain-text
// secret-looking values a push carries, named), "Sync now" with its status line, the footer's error
// or notice and "Done". It only shows the model and calls its operations; closing it while a sync
// runs lets the sync end.
class SyncSettings final : public QFrame {
 public:
  SyncSettings(std::shared_ptr<SyncSettingsModel> model, std::function<void()> dismiss,
               QWidget* parent = nullptr);
  ~SyncSettings() override;

  // Opens a sheet with a new model from `builder` over `overlay`.
  static void present(OverlayHost& overlay, SyncSettingsBuilder& builder);

  SyncSettingsModel& model() { return *model_; }
  void refresh();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::shared_ptr<SyncSettingsModel> model_;
  std::function<void()> dismiss_;
  ObserverList::Token token_ = 0;

  QLabel* syncTitle_ = nullptr;
  ToggleSwitch* syncSwitch_ = nullptr;
  BusySpinner* syncSpinner_ = nullptr;
  QPushButton* syncButton_ = nullptr;
  BusySpinner* syncingSpinner_ = nullptr;
  QLabel* status_ = nullptr;
  QWidget* messageRow_ = nullptr;
  QLabel* messageSymbol_ = nullptr;
  QLabel* message_ = nullptr;
};

}  // namespace varno
