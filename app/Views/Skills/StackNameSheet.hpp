#pragma once

#include <QFrame>

#include "ViewModels/Skills/StackNameSheetModel.hpp"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace varno {

// The sheet that names a stack of the user's (340 wide): the title, the name field (Return
// submits, whether or not "Save" is on), the description field growing from one to three lines,
// "Cancel" and "Save" ("Save" off while the name is only spaces and tabs).
class StackNameSheet final : public QFrame {
 public:
  StackNameSheet(StackNameSheetModel::Request request, StackNameSheetModel::Submit submit,
                 std::function<void()> dismiss, QWidget* parent = nullptr);

  StackNameSheetModel& model() { return model_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();
  void fitDescription();

  StackNameSheetModel model_;
  QLineEdit* name_ = nullptr;
  QPlainTextEdit* description_ = nullptr;
  QPushButton* save_ = nullptr;
};

}  // namespace varno
