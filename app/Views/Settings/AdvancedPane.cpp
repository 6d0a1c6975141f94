/*
 * Shows one number from the model with buttons to lower, raise and reset it, followed by an
 * uninstall section that the caller may supply. The buttons only call the model; refresh() then
 * reads the text and the enabled states back, both on notification and once at the end of
 * construction. The limits of the range are therefore decided by the model alone.
 */
#include "Views/Settings/AdvancedPane.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Views/Components/ButtonStyles.hpp"
#include "Views/Components/PlaceholderView.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/Symbols.hpp"
#include "Views/Components/Theme.hpp"
#include "Views/Settings/SettingsForm.hpp"

namespace varno {

AdvancedPane::AdvancedPane(AppContext& context, const MakeUninstallSection& makeUninstall,
                           QWidget* parent)
    : QWidget(parent), model_(std::make_unique<AdvancedPaneModel>(context.defaults)) {
  setObjectName(QStringLiteral("advancedPane"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* form = new SettingsForm(this);
  layout->addWidget(form);

  auto* router = form->addSection(qText(AdvancedPaneModel::routerHeader),
                                  qText(AdvancedPaneModel::routerFooter));
  // The stepper: the figure in monospaced digits between a minus and a plus.
  auto* stepper = new QWidget();
  auto* row = new QHBoxLayout(stepper);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  value_ = new QLabel(stepper);
  value_->setObjectName(QStringLiteral("tokenOverheadValue"));
  value_->setFont(Theme::font(TextStyle::monospaced));
  value_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // Room for five digits is reserved, so the buttons beside the right-aligned figure don't shift
  // when it goes, say, from 950 to 1000.
  value_->setMinimumWidth(QFontMetrics(value_->font()).horizontalAdvance(QStringLiteral("00000")));
  row->addWidget(value_);
  down_ = new QToolButton(stepper);
  down_->setObjectName(QStringLiteral("tokenOverheadDown"));
  down_->setIcon(Symbols::icon("minus", ColorRole::primaryText));
  down_->setToolTip(QStringLiteral("Decrease by %1").arg(AdvancedPaneModel::step));
  // Holding the button down emits clicked again and again, each time taking one more step.
  // refresh() disables it when the model reports that it can't go lower.
  down_->setAutoRepeat(true);
  connect(down_, &QToolButton::clicked, this, [this] { model_->decrement(); });
  row->addWidget(down_);
  up_ = new QToolButton(stepper);
  up_->setObjectName(QStringLiteral("tokenOverheadUp"));
  up_->setIcon(Symbols::icon("plus", ColorRole::primaryText));
  up_->setToolTip(QStringLiteral("Increase by %1").arg(AdvancedPaneModel::step));
  up_->setAutoRepeat(true);
  connect(up_, &QToolButton::clicked, this, [this] { model_->increment(); });
  row->addWidget(up_);
  router->addLabeledRow(qText(AdvancedPaneModel::overheadTitle), stepper);
  reset_ = new QPushButton(qText(AdvancedPaneModel::resetTitle));
  reset_->setObjectName(QStringLiteral("resetTokenOverhead"));
  applyButtonLook(reset_, ButtonLook::bordered);
  connect(reset_, &QPushButton::clicked, this, [this] { model_->reset(); });
  auto* resetRow = new QWidget();
  auto* resetLayout = new QHBoxLayout(resetRow);
  resetLayout->setContentsMargins(0, 0, 0, 0);
  resetLayout->addWidget(reset_);
  resetLayout->addStretch(1);
  router->addRow(resetRow);

  // Both an empty function and one that returns null lead to the placeholder. The maker is used
  // only during construction, so it isn't stored.
  if (QWidget* uninstall = makeUninstall ? makeUninstall(context) : nullptr) {
    // The made widget brings its own header and box, so it goes straight into the form, whereas
    // the placeholder needs a section around it.
    form->addWidget(uninstall);
  } else {
    form->addSection()->addRow(uninstallPlaceholder(context));
  }
  form->finish();

  token_ = model_->addObserver([this] { refresh(); });
  refresh();
}

// Withdraws the observer, which captures `this`, while model_ still exists.
AdvancedPane::~AdvancedPane() { model_->removeObserver(token_); }

QWidget* AdvancedPane::uninstallPlaceholder(AppContext&) {
  // Created without a parent, so the caller has to put it into a layout or delete it.
  auto* placeholder =
      new PlaceholderView("trash", QStringLiteral("Uninstall"),
                          QStringLiteral("Removing Varno from here is not available yet."));
  placeholder->setObjectName(QStringLiteral("uninstallPlaceholder"));
  placeholder->setMinimumHeight(150);
  return placeholder;
}

// No signals are blocked here: setting text or the enabled state doesn't emit clicked, so nothing
// flows back to the model.
void AdvancedPane::refresh() {
  value_->setText(qText(model_->valueText()));
  down_->setEnabled(model_->canDecrement());
  up_->setEnabled(model_->canIncrement());
  reset_->setEnabled(model_->canReset());
}

}  // namespace varno
