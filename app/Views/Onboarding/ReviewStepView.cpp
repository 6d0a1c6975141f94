/*
 * Shows the review step as one of four pages: the summary, the skill clashes, the running import
 * or its error. ReviewStepModel picks the page and supplies the texts, while changes in
 * OnboardingModel arrive through observers. Changes that can alter a page's structure go to
 * rebuild(), which deletes the page and builds another. Progress, resolutions and the copy
 * feedback change often or while a control is in use, so they only update widgets through the
 * refresh methods. Those widgets are reached through members that belong to the current page and
 * are reset with it.
 */
#include "Views/Onboarding/ReviewStepView.hpp"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "ViewModels/Onboarding/OnboardingTexts.hpp"
#include "Views/Components/ButtonStyles.hpp"
#include "Views/Components/InspectorBoxes.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/Symbols.hpp"
#include "Views/Onboarding/OnboardingStepHeading.hpp"
#include "Views/Onboarding/OnboardingViewKit.hpp"

namespace varno {

namespace Kit_ = OnboardingViewKit;

namespace {

QWidget* reviewSummaryCard(const ReviewStepModel::SummaryCard& card, QWidget* parent) {
  auto* view = new OnboardingCard(parent);
  view->setObjectName(QStringLiteral("summaryCard"));
  view->setMinimumHeight(116);
  // An explicit minimum width replaces the one the contents ask for, so a long title can't make
  // one of the grid's two equal columns wider than the other.
  view->setMinimumWidth(10);
  auto* column = new QVBoxLayout(view);
  column->setContentsMargins(14, 14, 14, 14);
  column->setSpacing(8);
  column->addWidget(Kit_::symbol(card.symbol, Theme::color(ColorRole::accent), 22, view));
  auto* title = Kit_::label(qText(card.title), TextStyle::headline, ColorRole::primaryText, view);
  title->setObjectName(QStringLiteral("summaryTitle"));
  column->addWidget(title);
  column->addWidget(
      Kit_::label(qText(card.detail), TextStyle::caption, ColorRole::secondaryText, view, true));
  // Takes up the spare height, so cards of unequal text in one grid row keep their contents at the
  // top.
  column->addStretch(1);
  return view;
}

}  // namespace

ReviewStepView::ReviewStepView(OnboardingModel& model, Dispatcher& dispatcher, QWidget* parent)
    : QWidget(parent), model_(model), dispatcher_(dispatcher), stepModel_(model, dispatcher) {
  setObjectName(QStringLiteral("reviewStep"));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  using Field = OnboardingModel::Field;
  // These fields decide which page is shown or what it lists, so each change builds the page
  // again.
  for (const auto field :
       {Field::phase, Field::scan, Field::selectedAgentIDs, Field::selectedRuleTargetIDs,
        Field::selectedSkillPaths, Field::skillConflicts}) {
    tokens_.emplace_back(field, model_.addObserver(field, [this] { rebuild(); }));
  }
  // Reported repeatedly during an import. Updating the bar and labels in place avoids building the
  // page anew for every client.
  for (const auto field : {Field::ingestProgress, Field::ingestStatus}) {
    tokens_.emplace_back(field, model_.addObserver(field, [this] { refreshProgress(); }));
  }
  // Kept apart from rebuild() because this changes while the user works in a picker, which a
  // rebuild would delete under them.
  tokens_.emplace_back(Field::skillResolutions, model_.addObserver(Field::skillResolutions, [this] {
    refreshResolutions();
  }));
  // This observer sits on the step's own model and has a token without a field, so it is kept
  // apart from tokens_.
  copyToken_ = stepModel_.addObserver([this] { refreshCopy(); });
  rebuild();
}

// The observers hold `this`, so each must be removed before the view goes. The onboarding model
// therefore has to outlive the view. Its removal needs the field as well as the token, which is
// why tokens_ stores pairs.
ReviewStepView::~ReviewStepView() {
  stepModel_.removeObserver(copyToken_);
  for (const auto& [field, token] : tokens_) model_.removeObserver(field, token);
}

// The members that point into the old page are cleared before it is deleted, so a refresh that
// finds no new widget does nothing instead of using a dead one.
void ReviewStepView::rebuild() {
  progress_ = nullptr;
  status_ = nullptr;
  percent_ = nullptr;
  pickers_.clear();
  copyButtons_.clear();
  // Deletes at once, which also takes the page out of the layout. A control on the page must
  // therefore not cause a rebuild from inside its own signal. content_ dangles until the switch
  // below, so every case has to set it.
  delete content_;
  shownState_ = stepModel_.state();
  switch (shownState_) {
    case ReviewStepModel::State::summary:
      content_ = buildSummary();
      break;
    case ReviewStepModel::State::resolvingConflicts:
      content_ = buildClashes();
      break;
    case ReviewStepModel::State::ingesting:
      content_ = buildIngesting();
      break;
    case ReviewStepModel::State::error:
      content_ = buildError();
      break;
  }
  column_->addWidget(content_, 1);
  // New pickers and copy buttons start without their current choice or face, and these two calls
  // fill them in. On pages that have none, the loops run over empty containers.
  refreshResolutions();
  refreshCopy();
}

// Lays out, from top to bottom, the heading, the cards, the flagged clients if there are any, the
// notes and the callout about restoring.
QWidget* ReviewStepView::buildSummary() {
  auto* summary = new QWidget(this);
  summary->setObjectName(QStringLiteral("reviewSummary"));
  auto* column = new QVBoxLayout(summary);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);
  column->addWidget(new OnboardingStepHeading(qText(ReviewStepModel::title),
                                              qText(ReviewStepModel::subtitle), summary));
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(12);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  int index = 0;
  for (const auto& card : stepModel_.summaryCards()) {
    // Fills two columns row by row: the card with index 2 goes to row 1, column 0, and index 3 to
    // row 1, column 1.
    grid->addWidget(reviewSummaryCard(card, summary), index / 2, index % 2);
    ++index;
  }
  column->addLayout(grid);

  if (!stepModel_.flaggedChosen().empty()) {
    auto* flagged = new QVBoxLayout;
    flagged->setSpacing(8);
    auto* box = new InspectorWarningBox(
        qText(stepModel_.flaggedTitle()), qText(stepModel_.flaggedMessage()),
        "exclamationmark.triangle.fill", Theme::color(ColorRole::orange), summary);
    box->setObjectName(QStringLiteral("flaggedBox"));
    flagged->addWidget(box);
    flagged->addWidget(Kit_::label(qText(ReviewStepModel::flaggedNote), TextStyle::caption,
                                   ColorRole::secondaryText, summary, true));
    auto* copy = new Kit_::CopyButton(
        Kit_::CopyButton::Look::borderless, qText(OnboardingTexts::copyFixReportTooltip),
        [this] {
          // The model may have no report to give, and then the clipboard keeps what it held.
          if (const auto text = stepModel_.copyFixReport()) Kit_::copyPlainText(*text);
        },
        summary);
    copy->setObjectName(QStringLiteral("copyFixReport"));
    // Registered so that refreshCopy() gives it a label and symbol. Without this it would stay
    // blank.
    copyButtons_.push_back(copy);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(copy);
    flagged->addLayout(row);
    column->addLayout(flagged);
  }
  // Joins both kinds of note into one list, the switched-off ones first, so that they share one
  // style.
  std::vector<std::string> notes = stepModel_.switchedOffNotes();
  for (auto& note : stepModel_.startFolderNotes()) notes.push_back(std::move(note));
  for (const auto& note : notes) {
    column->addWidget(Kit_::label(qText(note), TextStyle::caption, ColorRole::secondaryText,
                                  summary, true));
  }
  column->addWidget(new InspectorCallout(qText(ReviewStepModel::restoreCallout),
                                         std::string(ReviewStepModel::restoreSymbol),
                                         Theme::color(ColorRole::green), false, summary));
  column->addStretch(1);
  return summary;
}

// Builds one row per clash, each with its own picker, under a line of buttons that set all of them
// at once. A press on either kind only tells the step model, and the pickers follow through
// refreshResolutions().
QWidget* ReviewStepView::buildClashes() {
  auto* clashes = new QWidget(this);
  clashes->setObjectName(QStringLiteral("reviewClashes"));
  auto* column = new QVBoxLayout(clashes);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);
  column->addWidget(new OnboardingStepHeading(qText(ReviewStepModel::clashTitle),
                                              qText(stepModel_.clashSubtitle()), clashes));
  auto* applyRow = new QHBoxLayout;
  applyRow->setSpacing(8);
  applyRow->addWidget(Kit_::label(qText(ReviewStepModel::applyToAllLabel), TextStyle::callout,
                                  ColorRole::secondaryText, clashes));
  for (const auto resolution : ReviewStepModel::resolutions) {
    auto* button = new QPushButton(qText(ReviewStepModel::label(resolution)), clashes);
    // Spaces are dropped from the label to form the object name, so a label such as "Keep both"
    // would give "applyToAll-Keepboth". Changing a label therefore changes the name as well.
    button->setObjectName(QStringLiteral("applyToAll-") +
                          qText(ReviewStepModel::label(resolution)).remove(QLatin1Char(' ')));
    applyButtonLook(button, ButtonLook::bordered);
    button->setFont(Theme::font(TextStyle::callout));
    connect(button, &QPushButton::clicked, this,
            [this, resolution] { stepModel_.setAll(resolution); });
    applyRow->addWidget(button);
  }
  applyRow->addStretch(1);
  column->addLayout(applyRow);

  auto* rows = new QVBoxLayout;
  rows->setSpacing(8);
  for (const auto& clash : stepModel_.clashRows()) {
    auto* row = new OnboardingCard(clashes, 10);
    row->setObjectName(QStringLiteral("clashRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(12, 12, 12, 12);
    line->setSpacing(12);
    auto* symbol = Kit_::symbol("wand.and.stars", Theme::color(ColorRole::accent), 18, row);
    symbol->setFixedWidth(22);
    line->addWidget(symbol);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QFont nameFont = Theme::font(TextStyle::callout);
    nameFont.setWeight(QFont::Medium);
    texts->addWidget(
        Kit_::label(qText(clash.name), nameFont, Theme::color(ColorRole::primaryText), row));
    texts->addWidget(
        Kit_::label(qText(clash.detail), TextStyle::caption, ColorRole::secondaryText, row, true));
    line->addLayout(texts, 1);
    line->addSpacing(8);
    auto* picker = new QComboBox(row);
    picker->setObjectName(QStringLiteral("resolutionPicker"));
    picker->setAccessibleName(QStringLiteral("Resolution"));
    for (const auto resolution : ReviewStepModel::resolutions) {
      // The enum value travels as item data, so neither the order nor the wording of the items
      // matters when it is read back or looked up.
      picker->addItem(qText(ReviewStepModel::label(resolution)), int(resolution));
    }
    picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // activated fires only for the user's own choice, not for setCurrentIndex(), so
    // refreshResolutions() can move the picker without calling the model again. The path is copied
    // because the loop's row is gone by the time of the choice.
    connect(picker, &QComboBox::activated, this, [this, picker, path = clash.sourcePath](int) {
      stepModel_.setResolution(path,
                               static_cast<SkillConflictResolution>(picker->currentData().toInt()));
    });
    line->addWidget(picker);
    // Keyed by source path, the same key the model uses for resolutions, as two skills could share
    // a name.
    pickers_[clash.sourcePath] = picker;
    rows->addWidget(row);
  }
  column->addLayout(rows);
  column->addWidget(Kit_::label(qText(ReviewStepModel::clashNote), TextStyle::caption,
                                ColorRole::tertiaryText, clashes, true));
  column->addStretch(1);
  return clashes;
}

QWidget* ReviewStepView::buildIngesting() {
  auto* ingesting = new QWidget(this);
  ingesting->setObjectName(QStringLiteral("reviewIngesting"));
  auto* column = new QVBoxLayout(ingesting);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);
  column->addStretch(1);
  column->addWidget(
      Kit_::symbol("gearshape.2.fill", Theme::color(ColorRole::accent), 40, ingesting), 0,
      Qt::AlignHCenter);
  QFont titleFont = Theme::font(TextStyle::title3);
  auto* title = Kit_::label(qText(ReviewStepModel::ingestingTitle), titleFont,
                            Theme::color(ColorRole::primaryText), ingesting);
  column->addWidget(title, 0, Qt::AlignHCenter);
  auto* bar = new QWidget(ingesting);
  auto* barColumn = new QVBoxLayout(bar);
  barColumn->setContentsMargins(0, 0, 0, 0);
  barColumn->setSpacing(8);
  progress_ = new QProgressBar(bar);
  progress_->setObjectName(QStringLiteral("ingestProgress"));
  // A thousand steps let the bar move in tenths of a percent. refreshProgress() scales by the same
  // number, so the two must change together.
  progress_->setRange(0, 1000);
  progress_->setTextVisible(false);
  progress_->setFixedHeight(6);
  barColumn->addWidget(progress_);
  auto* statusRow = new QHBoxLayout;
  statusRow->setSpacing(6);
  status_ = Kit_::label(QString(), TextStyle::callout, ColorRole::secondaryText, bar);
  status_->setObjectName(QStringLiteral("ingestStatus"));
  // The status takes all the spare width, which holds the percentage at the right edge while the
  // text beside it changes.
  statusRow->addWidget(status_, 1);
  statusRow->addSpacing(8);
  QFont percentFont = Theme::font(TextStyle::callout);
  percentFont.setWeight(QFont::Medium);
  percentFont.setStyleHint(QFont::Monospace);
  percent_ = Kit_::label(QString(), percentFont, Theme::color(ColorRole::tertiaryText), bar);
  percent_->setObjectName(QStringLiteral("ingestPercent"));
  statusRow->addWidget(percent_);
  barColumn->addLayout(statusRow);
  Kit_::addCentred(column, bar, 360);
  auto* note = Kit_::label(qText(ReviewStepModel::ingestingNote), TextStyle::caption,
                           ColorRole::tertiaryText, ingesting, true);
  // Replaces the left and top alignment that a wrapping label starts with.
  note->setAlignment(Qt::AlignHCenter);
  column->addWidget(note);
  column->addStretch(1);
  // The labels were made empty, and the import may already be under way, so the present values are
  // filled in here. All three widgets must exist by now.
  refreshProgress();
  return ingesting;
}

// Centres the model's error message in the room between two stretches, with a retry button and a
// button that copies a report beneath it.
QWidget* ReviewStepView::buildError() {
  auto* failure = new QWidget(this);
  failure->setObjectName(QStringLiteral("reviewError"));
  auto* column = new QVBoxLayout(failure);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);
  column->addStretch(1);
  auto* box = new InspectorWarningBox(
      qText(ReviewStepModel::errorTitle), qText(stepModel_.errorMessage()),
      "exclamationmark.triangle.fill", Theme::color(ColorRole::orange), failure);
  box->setObjectName(QStringLiteral("reviewErrorBox"));
  Kit_::addCentred(column, box, 460);
  auto* note = Kit_::label(qText(ReviewStepModel::errorNote), TextStyle::caption,
                           ColorRole::secondaryText, failure, true);
  note->setAlignment(Qt::AlignHCenter);
  column->addWidget(note);
  auto* row = new QHBoxLayout;
  row->setSpacing(10);
  row->addStretch(1);
  auto* retry = new QPushButton(qText(ReviewStepModel::retryTitle), failure);
  retry->setObjectName(QStringLiteral("reviewRetry"));
  applyButtonLook(retry, ButtonLook::prominent);
  retry->setIcon(Symbols::icon(ReviewStepModel::retrySymbol, Theme::color(ColorRole::onAccent)));
  retry->setMinimumHeight(32);
  retry->setMinimumWidth(120);
  // A retry can change the phase, and the rebuild that follows deletes this very button. Posting
  // it lets the click handler finish first.
  connect(retry, &QPushButton::clicked, this, [this] {
    // After the press, and only while the step (and so the flow) is still there.
    dispatcher_.post([view = QPointer<ReviewStepView>(this)] {
      if (view) view->stepModel_.retry();
    });
  });
  row->addWidget(retry);
  auto* copy = new Kit_::CopyButton(
      Kit_::CopyButton::Look::bordered, qText(ReviewStepModel::errorReportTooltip),
      [this] { Kit_::copyPlainText(stepModel_.copyErrorReport()); }, failure);
  copy->setObjectName(QStringLiteral("copyErrorReport"));
  // Joins the same list as the summary's copy button. Only one page exists at a time, so the list
  // holds just the buttons now on screen.
  copyButtons_.push_back(copy);
  row->addWidget(copy);
  row->addStretch(1);
  column->addLayout(row);
  column->addStretch(1);
  return failure;
}

void ReviewStepView::refreshProgress() {
  // Only the import page sets progress_, and it sets the status and percent labels along with it,
  // so this one check covers all three.
  if (!progress_) return;
  // Turns the fraction into the bar's range by rounding: 0.4567 becomes 456.7 and then 457.
  progress_->setValue(int(std::lround(model_.ingestProgress() * 1000)));
  status_->setText(qText(stepModel_.statusText()));
  percent_->setText(qText(stepModel_.percentText()));
}

// Brings every picker in line with the model, after a rebuild, a single choice or a choice for
// all. A picker that already shows the right item is left alone.
void ReviewStepView::refreshResolutions() {
  for (const auto& [path, picker] : pickers_) {
    const int index = picker->findData(int(stepModel_.resolution(path)));
    // findData() gives -1 for a resolution that isn't among the items. Passing that on would empty
    // the picker, so it keeps its present item.
    if (index >= 0 && picker->currentIndex() != index) picker->setCurrentIndex(index);
  }
}

// Sets the face the model reports now, so the same call serves for showing the copied state and
// for going back from it.
void ReviewStepView::refreshCopy() {
  for (auto* button : copyButtons_) {
    button->setFace(stepModel_.copyLabel(), stepModel_.copySymbol());
  }
}

}  // namespace varno
