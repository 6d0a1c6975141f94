#pragma once

#include <QColor>
#include <QWidget>
#include <array>
#include <functional>

#include "Support/GrantMode.hpp"
#include "ViewModels/Vault/ApprovalViewModel.hpp"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace varno {

class GlassDurationSlider;
class GlassPanel;

// The approval panel's card: which secret is asked for, by whom, the command that will run with
// it, whether the caller is the verified router, how long to remember the approval (verified
// callers only), and "Don't Allow" (Escape) and "Allow" (Return). Each request is answered once:
// the first button, key or close decides, anything after it is ignored.
class SecretApprovalView final : public QWidget {
 public:
  using Resolve = std::function<void(const ApprovalDecision&)>;

  SecretApprovalView(ApprovalViewModel model, QColor accent, Resolve resolve,
                     QWidget* parent = nullptr);

  const ApprovalViewModel& model() const { return model_; }
  // Moves the remember slider, as the user would.
  void setStop(int stop);
  bool answered() const { return answered_; }
  // "Don't Allow", unless the request was answered already.
  void deny();
  void allow();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void buildCommandBox(QWidget* card, QVBoxLayout* column);
  // Where the secret goes: a symbol, "Sent to" / "Given to" and the destination, shortened in
  // the middle to fit and whole on hover.
  void buildDestinationLine(QWidget* card, QVBoxLayout* column);
  // A tinted note under the secret: its symbol and its text, centred, wrapping as needed.
  void addNoteRow(const ApprovalViewModel::CallerNote& note, const QString& objectName,
                  QWidget* card, QVBoxLayout* column);
  void buildRememberPicker(QWidget* card, QVBoxLayout* column);
  void refreshStop();
  void answer(const ApprovalDecision& decision);

  ApprovalViewModel model_;
  QColor accent_;
  Resolve resolve_;
  bool answered_ = false;
  GlassPanel* card_ = nullptr;
  QLabel* phrase_ = nullptr;
  GlassDurationSlider* slider_ = nullptr;
  std::array<QLabel*, ApprovalViewModel::stopCount> stopLabels_{};
};

}  // namespace varno
