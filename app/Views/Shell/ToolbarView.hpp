#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QToolButton>
#include <QWidget>

#include "ViewModels/Shell/ToolbarModel.hpp"

namespace varno {

// The wiring pill: a capsule with a dot and "n/total wired", grey until a client is wired.
class WiringPill final : public QAbstractButton {
 public:
  explicit WiringPill(QWidget* parent = nullptr);
  void setPill(const ToolbarModel::Pill& pill);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ToolbarModel::Pill pill_{};
};

// A small indeterminate spinner standing for work in progress.
class BusySpinner final : public QWidget {
 public:
  explicit BusySpinner(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {16, 16}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  int angle_ = 0;
  int timer_ = 0;
};

// The main window's toolbar row over its model: the section's title, the centred wiring pill,
// "Refresh All" or its spinner, and the inspector toggle where the section has an inspector.
class ToolbarView final : public QWidget {
 public:
  static constexpr int height = 44;

  explicit ToolbarView(ToolbarModel& model, QWidget* parent = nullptr);
  ~ToolbarView() override;

  WiringPill* pill() const { return pill_; }
  void refresh();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  ToolbarModel& model_;
  ObserverList::Token token_;
  QLabel* title_;
  WiringPill* pill_;
  QToolButton* refreshButton_;
  BusySpinner* spinner_;
  QToolButton* inspectorToggle_;
};

}  // namespace varno
