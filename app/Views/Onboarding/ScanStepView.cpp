/*
 * Draws the scan step as one replaceable content widget, chosen by the state of stepModel_.
 * Changes to the phase, scan or contentScan fields rebuild that widget from scratch, while changes
 * to the chosen agents, rule targets or skills only restyle the cards and rows already there. A
 * tap goes to the step model first, and the new look comes back through the model's observers. The
 * maps of cards and rows hold plain pointers to children of the content widget, so they are
 * emptied before it is deleted.
 */
#include "Views/Onboarding/ScanStepView.hpp"

#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "VarnoControlPlane/Dispatcher.hpp"
#include "Views/Components/ButtonStyles.hpp"
#include "Views/Components/ElidedLabel.hpp"
#include "Views/Components/InspectorBoxes.hpp"
#include "Views/Components/InspectorEmptyState.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/Sections/CardSelection.hpp"
#include "Views/Components/Symbols.hpp"
#include "Views/Components/TagChip.hpp"
#include "Views/Onboarding/OnboardingStepHeading.hpp"
#include "Views/Onboarding/OnboardingViewKit.hpp"

namespace varno {

namespace Kit_ = OnboardingViewKit;

// An installed client gets a mark and reacts to taps; one that isn't installed gets a text label,
// no tap handler and a faded look. That split is made once, in the constructor, so a client whose
// installed state changes needs a new card.
class AgentFindingCard final : public OnboardingCard {
 public:
  AgentFindingCard(const ScanStepModel::Card& card, std::function<void()> toggle, QWidget* parent)
      : OnboardingCard(parent) {
    setObjectName(QString::fromStdString("agentCard-" + card.profileID));
    setMinimumHeight(104);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    top->addWidget(
        Kit_::symbol(card.symbol,
                     Theme::color(card.installed ? ColorRole::accent : ColorRole::secondaryText),
                     22, this),
        0, Qt::AlignTop);
    top->addStretch(1);
    // mark_ is created only in this branch, and setSelected() later uses it to tell the two kinds
    // of card apart.
    if (card.installed) {
      mark_ = new QLabel(this);
      mark_->setObjectName(QStringLiteral("selectionMark"));
      top->addWidget(mark_, 0, Qt::AlignTop);
    } else {
      top->addWidget(Kit_::label(QStringLiteral("Not installed"), TextStyle::caption2,
                                 ColorRole::tertiaryText, this),
                     0, Qt::AlignTop);
    }
    column->addLayout(top);
    auto* name = new ElidedLabel(qText(card.displayName), Qt::ElideRight, this);
    name->setObjectName(QStringLiteral("agentName"));
    name->setFont(Theme::font(TextStyle::headline));
    column->addWidget(name);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(6);
    const auto addChip = [&](const ScanStepModel::Chip& chip) {
      chips->addWidget(new TagChip(qText(chip.text), Kit_::color(chip.color),
                                   std::string(chip.symbol), TagChip::Size::small, this));
    };
    addChip(card.statusChip);
    if (card.secondChip) addChip(*card.secondChip);
    chips->addStretch(1);
    column->addLayout(chips);
    // Takes up spare height, so the chips stay right below the name when the card is taller than
    // its contents.
    column->addStretch(1);
    // For a client that isn't installed, the toggle passed in is dropped and the card never
    // becomes tappable.
    if (card.installed) {
      setTappable(std::move(toggle));
      setAccessibleName(qText(card.displayName));
    } else {
      auto* faded = new QGraphicsOpacityEffect(this);
      faded->setOpacity(card.opacity);
      // The widget takes ownership of the effect, which fades the card together with its children.
      setGraphicsEffect(faded);
    }
    // Comes last because it draws into mark_, which has to exist by then for an installed client.
    setSelected(card);
  }

  // Gives the card its look from a fresh model value, both at construction and from
  // refreshSelections(). It changes no choice itself, so calling it again with the same card is
  // fine.
  void setSelected(const ScanStepModel::Card& card) {
    if (mark_) {
      // The result is dereferenced without a check, so selectionMark() must hold a value for a
      // card that was built as installed.
      const auto mark = card.selectionMark();
      Kit_::setSymbol(mark_, *mark,
                      Theme::color(card.isSelected ? ColorRole::accent : ColorRole::secondaryText),
                      18);
    }
    // Both conditions count: a client that is marked selected but not installed is still drawn
    // unselected.
    applyCardSelection(this, card.installed && card.isSelected, radius());
  }

 private:
  // Stays null for a client that isn't installed.
  QLabel* mark_ = nullptr;
};

// Keeps its kind so that refreshSelections() can pair the row with the matching entry of a newly
// fetched list.
class ContentExtraRow final : public OnboardingCard {
 public:
  ContentExtraRow(const ScanStepModel::ExtraRow& row, std::function<void()> toggle, QWidget* parent)
      : OnboardingCard(parent), kind_(row.kind) {
    setObjectName(row.kind == ScanStepModel::ExtraRow::Kind::rules ? QStringLiteral("rulesRow")
                                                                   : QStringLiteral("skillsRow"));
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(12, 12, 12, 12);
    line->setSpacing(12);
    auto* symbolBox = Kit_::symbol(row.symbol, Theme::color(ColorRole::accent), 18, this);
    // The fixed width makes the titles of stacked rows start at the same x, however wide each
    // symbol is.
    symbolBox->setFixedWidth(28);
    symbolBox->setAlignment(Qt::AlignCenter);
    line->addWidget(symbolBox);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QFont titleFont = Theme::font(TextStyle::subheadline);
    titleFont.setWeight(QFont::DemiBold);
    auto* title =
        Kit_::label(qText(row.title), titleFont, Theme::color(ColorRole::primaryText), this);
    title->setObjectName(QStringLiteral("extraTitle"));
    texts->addWidget(title);
    texts->addWidget(
        Kit_::label(qText(row.detail), TextStyle::caption, ColorRole::secondaryText, this, true));
    line->addLayout(texts, 1);
    line->addSpacing(8);
    mark_ = new QLabel(this);
    mark_->setObjectName(QStringLiteral("selectionMark"));
    line->addWidget(mark_);
    setTappable(std::move(toggle));
    setAccessibleName(qText(row.title));
    // Needs mark_, which has no value before the constructor assigns it above.
    setOn(row.isOn);
  }

  ScanStepModel::ExtraRow::Kind kind() const { return kind_; }

  // Only changes the look; the tap handler changes the model, and the row follows when
  // refreshSelections() runs.
  void setOn(bool on) {
    Kit_::setSymbol(mark_, on ? "checkmark.circle.fill" : "circle",
                    Theme::color(on ? ColorRole::accent : ColorRole::secondaryText), 20);
    applyCardSelection(this, on, radius());
  }

 private:
  ScanStepModel::ExtraRow::Kind kind_;
  QLabel* mark_;
};

ScanStepView::ScanStepView(OnboardingModel& model, Dispatcher& dispatcher, QWidget* parent)
    : QWidget(parent), model_(model), dispatcher_(dispatcher), stepModel_(model) {
  setObjectName(QStringLiteral("scanStep"));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  using Field = OnboardingModel::Field;
  // These fields can change which state is shown or what it contains, so the whole content is
  // built again.
  for (const auto field : {Field::phase, Field::scan, Field::contentScan}) {
    tokens_.emplace_back(field, model_.addObserver(field, [this] { rebuild(); }));
  }
  // A choice leaves the set of cards and rows alone, so restyling them is enough. It also keeps
  // the tapped card alive while its own handler is still running, which a rebuild would not.
  for (const auto field :
       {Field::selectedAgentIDs, Field::selectedRuleTargetIDs, Field::selectedSkillPaths}) {
    tokens_.emplace_back(field, model_.addObserver(field, [this] { refreshSelections(); }));
  }
  // Builds the first content directly; column_ must be set before this, as rebuild() adds to it.
  rebuild();
}

ScanStepView::~ScanStepView() {
  // The observers capture this, so they have to go before the view does. The model is held by
  // reference and must outlive the view.
  for (const auto& [field, token] : tokens_) model_.removeObserver(field, token);
}

// The pointer is good only until the next rebuild(), which deletes the cards.
QWidget* ScanStepView::card(const std::string& profileID) const {
  const auto found = cards_.find(profileID);
  return found == cards_.end() ? nullptr : found->second;
}

void ScanStepView::rebuild() {
  // Emptied first, since the pointers in both containers dangle once content_ is deleted.
  cards_.clear();
  extras_.clear();
  // Deleted at once rather than later, so old and new content never share the column. On the first
  // call content_ is null and this does nothing.
  delete content_;
  content_ = nullptr;
  switch (stepModel_.state()) {
    case ScanStepModel::State::scanning: {
      content_ = new QWidget(this);
      content_->setObjectName(QStringLiteral("scanScanning"));
      auto* column = new QVBoxLayout(content_);
      column->setSpacing(14);
      column->addStretch(1);
      auto* spinner = new QProgressBar(content_);
      // An equal minimum and maximum of 0 puts a QProgressBar into its busy mode, with no
      // percentage.
      spinner->setRange(0, 0);
      spinner->setTextVisible(false);
      spinner->setFixedWidth(220);
      column->addWidget(spinner, 0, Qt::AlignHCenter);
      auto* text = Kit_::label(qText(ScanStepModel::scanningText), TextStyle::callout,
                               ColorRole::secondaryText, content_);
      column->addWidget(text, 0, Qt::AlignHCenter);
      column->addStretch(1);
      break;
    }
    case ScanStepModel::State::error: {
      content_ = new QWidget(this);
      content_->setObjectName(QStringLiteral("scanError"));
      auto* column = new QVBoxLayout(content_);
      column->setSpacing(16);
      column->addStretch(1);
      auto* box = new InspectorWarningBox(
          qText(ScanStepModel::errorTitle), qText(stepModel_.errorMessage()),
          "exclamationmark.triangle.fill", Theme::color(ColorRole::orange), content_);
      box->setObjectName(QStringLiteral("scanErrorBox"));
      Kit_::addCentred(column, box, 460);
      auto* retry = new QPushButton(qText(ScanStepModel::retryTitle), content_);
      retry->setObjectName(QStringLiteral("scanRetry"));
      applyButtonLook(retry, ButtonLook::prominent);
      retry->setIcon(Symbols::icon(ScanStepModel::retrySymbol, Theme::color(ColorRole::onAccent)));
      retry->setMinimumHeight(32);
      retry->setMaximumWidth(200);
      // If retry() changes an observed field, rebuild() deletes this very button. Posting the call
      // lets the click signal finish first, and the QPointer turns null if the view is destroyed
      // before the posted call runs.
      connect(retry, &QPushButton::clicked, this, [this] {
        // After the press, and only while the step (and so the flow) is still there.
        dispatcher_.post([view = QPointer<ScanStepView>(this)] {
          if (view) view->stepModel_.retry();
        });
      });
      column->addWidget(retry, 0, Qt::AlignHCenter);
      column->addStretch(1);
      break;
    }
    case ScanStepModel::State::empty:
      // Created without a parent; adding it to the column below makes this view its parent.
      content_ = new InspectorEmptyState(std::string(ScanStepModel::emptySymbol),
                                         qText(ScanStepModel::emptyTitle),
                                         qText(ScanStepModel::emptyDescription));
      content_->setObjectName(QStringLiteral("scanEmpty"));
      break;
    case ScanStepModel::State::loaded:
      content_ = buildLoaded();
      break;
  }
  // Each case above sets content_, and a new state needs a case too, or null would be added here.
  column_->addWidget(content_, 1);
}

// Builds the result content and fills cards_ and extras_ on the way, so it relies on rebuild()
// having emptied both. The caller puts the returned widget into the column.
QWidget* ScanStepView::buildLoaded() {
  auto* loaded = new QWidget(this);
  loaded->setObjectName(QStringLiteral("scanLoaded"));
  auto* column = new QVBoxLayout(loaded);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);

  auto* heading = new QHBoxLayout;
  heading->setSpacing(8);
  heading->addWidget(new OnboardingStepHeading(qText(ScanStepModel::title),
                                               qText(ScanStepModel::subtitle), loaded),
                     1, Qt::AlignTop);
  if (const auto chip = stepModel_.headingChip()) {
    auto* serverChip = new TagChip(qText(chip->text), Kit_::color(chip->color),
                                   std::string(chip->symbol), TagChip::Size::regular, loaded);
    serverChip->setObjectName(QStringLiteral("serverChip"));
    heading->addWidget(serverChip, 0, Qt::AlignTop);
  }
  column->addLayout(heading);
  column->addWidget(new InspectorCallout(qText(ScanStepModel::calloutText),
                                         std::string(ScanStepModel::calloutSymbol),
                                         Theme::color(ColorRole::green), false, loaded));

  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(12);
  // Equal stretch shares the width evenly between the two columns.
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  int index = 0;
  for (const auto& card : stepModel_.cards()) {
    auto* view = new AgentFindingCard(
        card, [this, id = card.profileID] { stepModel_.toggle(id); }, loaded);
    // An explicit minimum replaces the one Qt derives from the contents, so a long name or wide
    // chips can't force the column wider.
    view->setMinimumWidth(10);
    // Profile IDs need to be distinct: a second card with the same ID would take over the entry,
    // and the first would no longer be refreshed.
    cards_[card.profileID] = view;
    // Fills row by row: index 0 goes to row 0, column 0, and index 3 to row 1, column 1. With five
    // cards the last sits alone in row 2.
    grid->addWidget(view, index / 2, index % 2);
    ++index;
  }
  column->addLayout(grid);

  const auto extras = stepModel_.extras();
  // Without extras the section title is left out as well.
  if (!extras.empty()) {
    column->addSpacing(4);
    auto* block = new QVBoxLayout;
    block->setSpacing(10);
    QFont titleFont = Theme::font(TextStyle::subheadline);
    titleFont.setWeight(QFont::DemiBold);
    block->addWidget(Kit_::label(qText(ScanStepModel::extrasTitle), titleFont,
                                 Theme::color(ColorRole::secondaryText), loaded));
    for (const auto& extra : extras) {
      // Copied into the handler by value, because extra belongs to a local list that is gone by
      // the time of a tap.
      const bool rules = extra.kind == ScanStepModel::ExtraRow::Kind::rules;
      auto* row = new ContentExtraRow(
          extra,
          [this, rules] {
            if (rules) {
              stepModel_.toggleRules();
            } else {
              stepModel_.toggleSkills();
            }
          },
          loaded);
      extras_.push_back(row);
      block->addWidget(row);
    }
    column->addLayout(block);
  }
  column->addStretch(1);
  return loaded;
}

void ScanStepView::refreshSelections() {
  // In other states there are no cards or rows to restyle; rebuild() reads the current choices
  // when results appear.
  if (stepModel_.state() != ScanStepModel::State::loaded) return;
  for (const auto& card : stepModel_.cards()) {
    const auto found = cards_.find(card.profileID);
    // A client without a card is skipped, as adding cards is left to rebuild().
    if (found != cards_.end()) found->second->setSelected(card);
  }
  const auto extras = stepModel_.extras();
  for (auto* row : extras_) {
    for (const auto& extra : extras) {
      // Paired by kind rather than position, so the order of the fresh list doesn't matter. A row
      // with no match keeps its look.
      if (extra.kind == row->kind()) row->setOn(extra.isOn);
    }
  }
}

}  // namespace varno
