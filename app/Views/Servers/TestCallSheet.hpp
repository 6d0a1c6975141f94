#pragma once

#include <QFrame>
#include <functional>
#include <memory>

#include "ViewModels/Servers/ServerInspectorModel.hpp"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace varno {

class BusySpinner;

// The server inspector's test call, 440 × 480: the tool to call, its arguments as JSON, Run, and
// the rendered output. Shares the inspector's model, so what was chosen, typed and shown is
// still there when the sheet opens again. "Done" and Escape close it.
class TestCallSheet final : public QFrame {
 public:
  static constexpr int sheetWidth = 440;
  static constexpr int sheetHeight = 480;

  TestCallSheet(std::shared_ptr<ServerInspectorModel> model, std::function<void()> dismiss,
                QWidget* parent = nullptr);
  ~TestCallSheet() override;

  QSize sizeHint() const override { return {sheetWidth, sheetHeight}; }
  QSize minimumSizeHint() const override { return sizeHint(); }
  void refresh();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::shared_ptr<ServerInspectorModel> model_;
  ObserverList::Token token_;
  QLabel* title_;
  QComboBox* tools_;
  QPlainTextEdit* args_;
  QPushButton* run_;
  BusySpinner* spinner_;
  QPlainTextEdit* output_;
  QWidget* filler_;
};

}  // namespace varno
