/*
 * Offers the two recovery actions and shows how they ended, with the decisions left to the model.
 * A button press first records a request in the model, then confirm() reads that request and
 * presents a sheet on the overlay. The sheet's answer goes back to the model, and refresh()
 * redraws the section from it. refresh() is also what must follow any other change to the model,
 * as this view doesn't observe it.
 */
#include "Views/Onboarding/RecoverySection.hpp"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "Views/Components/ButtonStyles.hpp"
#include "Views/Components/InspectorBoxes.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/Theme.hpp"
#include "Views/Shell/AlertSheet.hpp"
#include "Views/Shell/OverlayHost.hpp"

namespace varno {

RecoverySection::RecoverySection(OverlayHost& overlay, RecoverySectionModel::Actions actions,
                                 QWidget* parent)
    : QWidget(parent), model_(std::move(actions)), overlay_(overlay) {
  setObjectName(QStringLiteral("recoverySection"));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(8);

  buttons_ = new QWidget(this);
  auto* row = new QHBoxLayout(buttons_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  auto* restore = new QPushButton(qText(RecoverySectionModel::restoreButton), buttons_);
  restore->setObjectName(QStringLiteral("recoveryRestoreButton"));
  applyButtonLook(restore, ButtonLook::prominent, true);
  // Inside a dialog, Qt would otherwise let Return press a focused or default push button. These
  // actions should start only from a deliberate press.
  restore->setAutoDefault(false);
  connect(restore, &QPushButton::clicked, this, [this] {
    model_.requestRestore();
    confirm();
  });
  row->addWidget(restore);
  auto* eject = new QPushButton(qText(RecoverySectionModel::ejectButton), buttons_);
  eject->setObjectName(QStringLiteral("recoveryEjectButton"));
  applyButtonLook(eject, ButtonLook::bordered);
  eject->setAutoDefault(false);
  connect(eject, &QPushButton::clicked, this, [this] {
    model_.requestEject();
    confirm();
  });
  row->addWidget(eject);
  row->addStretch(1);
  column_->addWidget(buttons_);

  explanation_ = new InspectorCallout(qText(RecoverySectionModel::noSnapshotText),
                                      std::string(RecoverySectionModel::noSnapshotSymbol),
                                      Theme::color(ColorRole::secondaryText), false, this);
  explanation_->setObjectName(QStringLiteral("recoveryNoSnapshot"));
  column_->addWidget(explanation_);
  refresh();
}

// appear() has to come before refresh(), which reads what the model found.
void RecoverySection::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  model_.appear();
  refresh();
}

// Exactly one of the buttons and the explanation is visible. The feedback box is built anew each
// time, because a warning and a success use different widget types.
void RecoverySection::refresh() {
  buttons_->setVisible(model_.showsActions());
  explanation_->setVisible(!model_.showsActions());
  if (feedback_) {
    feedback_->deleteLater();
    // Cleared at once, because the old box is deleted later and the next refresh must not touch it
    // again.
    feedback_ = nullptr;
  }
  const auto& feedback = model_.feedback();
  if (!feedback) return;
  const std::string symbol(feedback->symbol());
  if (feedback->isWarning()) {
    feedback_ = new InspectorWarningBox(qText(feedback->title()), qText(feedback->text()), symbol,
                                        Theme::color(ColorRole::orange), this);
  } else {
    feedback_ = new InspectorCallout(qText(feedback->text()), symbol,
                                     Theme::color(ColorRole::green), true, this);
  }
  feedback_->setObjectName(QStringLiteral("recoveryFeedback"));
  column_->addWidget(feedback_);
}

// Does nothing unless the model is waiting for an answer, so it may be called at any time. If both
// requests were pending, the restore would win.
void RecoverySection::confirm() {
  const bool restore = model_.confirmingRestore();
  if (!restore && !model_.confirmingEject()) return;
  // Both texts are static members of the model, so the reference kept in the lambda below stays
  // valid after this method returns.
  const auto& text =
      restore ? RecoverySectionModel::restoreConfirmation : RecoverySectionModel::ejectConfirmation;
  // The removal's message names the secrets it will write in plain text.
  const QString message =
      qText(restore ? std::string(text.message) : model_.ejectConfirmationMessage());
  // The sheet lives on the overlay and may outlast this section, so its callbacks check this
  // pointer before using the model.
  QPointer<RecoverySection> self(this);
  overlay_.present([self, restore, &text, message](OverlayHost::Dismiss dismiss) {
    // Closes the sheet even if the section is gone. The model must then forget the request, or a
    // later confirm() would ask again.
    auto cancel = [self, dismiss] {
      dismiss();
      if (self) {
        self->model_.dismissConfirmation();
        self->refresh();
      }
    };
    auto* sheet =
        new AlertSheet(qText(text.title), message,
                       {{qText(text.cancelButton), QStringLiteral("recoveryCancel"), cancel, true},
                        {qText(text.destructiveButton), QStringLiteral("recoveryConfirm"),
                         [self, dismiss, restore] {
                           // The sheet goes first, so the action runs and its outcome is drawn
                           // with no confirmation on top.
                           dismiss();
                           if (!self) return;
                           if (restore) {
                             self->model_.confirmRestore();
                           } else {
                             self->model_.confirmEject();
                           }
                           self->refresh();
                         }}});
    sheet->setObjectName(restore ? QStringLiteral("restoreOriginalConfirmation")
                                 : QStringLiteral("removeRoutingConfirmation"));
    // Found by the object name given to the destructive button above, so the two strings must stay
    // equal.
    applyButtonLook(sheet->findChild<QPushButton*>(QStringLiteral("recoveryConfirm")),
                    ButtonLook::bordered, true);
    return sheet;
  });
}

}  // namespace varno
