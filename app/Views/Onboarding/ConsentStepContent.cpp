/*
 * Shows a switch and an explanatory box that mirror the model's enableVault value. A click goes
 * from the switch to the model, and the model's observer then calls refresh, which syncs the
 * switch and builds a fresh box. The constructor subscribes and then refreshes once itself, so the
 * page is complete before the first change; the destructor unsubscribes.
 */
#include "Views/Onboarding/ConsentStepContent.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ViewModels/Onboarding/ConsentStepModel.hpp"
#include "Views/Components/InspectorBoxes.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Onboarding/OnboardingStepHeading.hpp"
#include "Views/Onboarding/OnboardingViewKit.hpp"

namespace varno {

ConsentStepContent::ConsentStepContent(OnboardingModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
  setObjectName(QStringLiteral("consentStep"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);
  column->addWidget(
      new OnboardingStepHeading(qText(ConsentStep::title), qText(ConsentStep::subtitle), this));

  auto* choice = new QWidget(this);
  choice_ = new QVBoxLayout(choice);
  choice_->setContentsMargins(0, 0, 0, 0);
  choice_->setSpacing(10);
  auto* toggleRow = new QWidget(choice);
  auto* row = new QHBoxLayout(toggleRow);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  QFont titleFont = Theme::font(TextStyle::callout);
  titleFont.setWeight(QFont::DemiBold);
  auto* title = OnboardingViewKit::label(qText(ConsentStep::toggleTitle), titleFont,
                                         Theme::color(ColorRole::primaryText), toggleRow);
  texts->addWidget(title);
  texts->addWidget(OnboardingViewKit::label(qText(ConsentStep::toggleDetail), TextStyle::caption,
                                            ColorRole::secondaryText, toggleRow, true));
  row->addLayout(texts, 1);
  switch_ = new QCheckBox(toggleRow);
  switch_->setObjectName(QStringLiteral("vaultSwitch"));
  switch_->setAccessibleName(qText(ConsentStep::toggleTitle));
  title->setBuddy(switch_);
  // setChecked in refresh emits toggled as well. The comparison stops that echo: when the model
  // turns on and the switch follows, on already equals the model's value and nothing is written
  // back.
  connect(switch_, &QCheckBox::toggled, this, [this](bool on) {
    if (on != model_.enableVault()) model_.setEnableVault(on);
  });
  row->addWidget(switch_, 0, Qt::AlignVCenter);
  choice_->addWidget(toggleRow);
  column->addWidget(choice);
  column->addStretch(1);

  token_ = model_.addObserver(OnboardingModel::Field::enableVault, [this] { refresh(); });
  refresh();
}

// The callback captures this and the model is only held by reference, so a token left behind would
// let a later change call into a destroyed view.
ConsentStepContent::~ConsentStepContent() {
  model_.removeObserver(OnboardingModel::Field::enableVault, token_);
}

void ConsentStepContent::refresh() {
  const bool on = model_.enableVault();
  if (switch_->isChecked() != on) switch_->setChecked(on);
  // The widget's type depends on the choice, so the box is replaced rather than updated. box_ is
  // null on the first pass, where delete does nothing; later on, deleting the old box also takes
  // it out of the layout.
  delete box_;
  const auto box = ConsentStep::box(on);
  const QColor color = OnboardingViewKit::color(box.color);
  if (box.kind == ConsentStep::Box::Kind::warningBox) {
    box_ =
        new InspectorWarningBox(qText(box.title), qText(box.text), std::string(box.symbol), color);
  } else {
    box_ = new InspectorCallout(qText(box.text), std::string(box.symbol), color, false);
  }
  box_->setObjectName(QStringLiteral("vaultChoiceBox"));
  choice_->addWidget(box_);
}

}  // namespace varno
