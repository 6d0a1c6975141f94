#pragma once

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>
#include <functional>
#include <memory>

#include "ViewModels/Shell/WiringPopoverModel.hpp"

namespace varno {

// The "Router Wiring" popover: a 340-wide card with the header and its count, then one row per
// client (symbol, name, status with its tooltip, "Wire" or "Unwire") and, under a row, the
// outcome of its last action. Owns its model, so every opening starts without outcomes.
class WiringPopoverView final : public QFrame {
 public:
  explicit WiringPopoverView(WiringManager& wiring, QWidget* parent = nullptr);
  ~WiringPopoverView() override;

  WiringPopoverModel& model() { return *model_; }
  void refresh();

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  std::unique_ptr<WiringPopoverModel> model_;
  ObserverList::Token token_;
  QLabel* count_;
  QWidget* rows_;
};

}  // namespace varno
