#include "Views/Shell/Island/CommandIsland.hpp"

#include <QActionGroup>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "Views/Components/ButtonStyles.hpp"
#include "Views/Components/Hairline.hpp"
#include "Views/Components/InteractiveGlassButton.hpp"
#include "Views/Components/Motion.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/SegmentedControl.hpp"
#include "Views/Components/StatusDotColor.hpp"
#include "Views/Components/Symbols.hpp"
#include "Views/Components/Theme.hpp"
#include "Views/Shell/AlertSheet.hpp"
#include "Views/Shell/Island/SavingsReadoutView.hpp"
#include "Views/Shell/OverlayHost.hpp"

namespace varno {
namespace {

using ControlKind = CommandIslandModel::ControlKind;

QString controlName(ControlKind kind) {
  switch (kind) {
    case ControlKind::namespaceMenu:
      return QStringLiteral("namespaceMenu");
    case ControlKind::addServer:
      return QStringLiteral("addServerButton");
    case ControlKind::savingsReadout:
      return QStringLiteral("savingsReadout");
    case ControlKind::sourcePicker:
      return QStringLiteral("sourcePicker");
    case ControlKind::newSkill:
      return QStringLiteral("newSkillButton");
    case ControlKind::skillsSync:
      return QStringLiteral("skillsSyncButton");
    case ControlKind::deployMenu:
      return QStringLiteral("deployMenuButton");
    case ControlKind::rulesSync:
      return QStringLiteral("rulesSyncButton");
    case ControlKind::exportRules:
      return QStringLiteral("exportRulesButton");
    case ControlKind::addSecret:
      return QStringLiteral("addSecretButton");
    case ControlKind::refresh:
      return QStringLiteral("activityRefreshButton");
    case ControlKind::emptyTrash:
      return QStringLiteral("emptyTrashButton");
  }
  return {};
}

}  // namespace

CommandIsland::CommandIsland(CommandIslandModel& model, QWidget* parent)
    : GlassPanel(parent, radius, false), model_(model) {
  setObjectName(QStringLiteral("commandIsland"));
  setGlassID(QStringLiteral("command-center"));
  setMaximumWidth(maximumWidth);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(14, 10, 14, 10);
  column->setSpacing(8);

  // The search row: symbol, field, and the clear button while there is text.
  auto* searchRow = new QWidget(this);
  searchRow->setFixedHeight(24);
  auto* search = new QHBoxLayout(searchRow);
  search->setContentsMargins(0, 0, 0, 0);
  search->setSpacing(10);
  auto* magnifier = new QLabel(searchRow);
  magnifier->setPixmap(Symbols::icon("magnifyingglass", ColorRole::secondaryText).pixmap(16, 16));
  search->addWidget(magnifier);
  searchField_ = new QLineEdit(searchRow);
  searchField_->setObjectName(QStringLiteral("searchField"));
  searchField_->setFrame(false);
  searchField_->setFont(Theme::font(TextStyle::body));
  QPalette fieldPalette = searchField_->palette();
  fieldPalette.setColor(QPalette::Base, Qt::transparent);
  fieldPalette.setColor(QPalette::PlaceholderText, Theme::color(ColorRole::tertiaryText));
  searchField_->setPalette(fieldPalette);
  search->addWidget(searchField_, 1);
  clearButton_ = new QToolButton(searchRow);
  clearButton_->setObjectName(QStringLiteral("clearSearchButton"));
  clearButton_->setAutoRaise(true);
  clearButton_->setFocusPolicy(Qt::NoFocus);
  clearButton_->setCursor(Qt::PointingHandCursor);
  clearButton_->setIcon(Symbols::icon("xmark.circle.fill", ColorRole::tertiaryText));
  clearButton_->setIconSize(QSize(14, 14));
  clearButton_->setToolTip(qText(CommandIslandModel::clearSearchHelp));
  search->addWidget(clearButton_);
  column->addWidget(searchRow);
  connect(searchField_, &QLineEdit::textEdited, this,
          [this](const QString& text) { model_.setSearchText(text.toStdString()); });
  // Return hands the focus back; the text stays and keeps filtering.
  connect(searchField_, &QLineEdit::returnPressed, this, [this] { searchField_->clearFocus(); });
  connect(clearButton_, &QToolButton::clicked, this, [this] { model_.clearSearch(); });

  column->addWidget(hairline(this, false, 0.4));

  // The context row: the section's controls, then the list/grid switch at the trailing end.
  auto* contextRow = new QWidget(this);
  contextRow->setMinimumHeight(26);
  auto* context = new QHBoxLayout(contextRow);
  contextLayout_ = context;
  context->setContentsMargins(0, 0, 0, 0);
  context->setSpacing(10);
  controlsHolder_ = new QWidget(contextRow);
  auto* holder = new QHBoxLayout(controlsHolder_);
  holder->setContentsMargins(0, 0, 0, 0);
  context->addWidget(controlsHolder_);
  context->addStretch(1);
  std::vector<SegmentedControl::Segment> modes;
  for (const auto& segment : CommandIslandModel::viewModeSegments()) {
    const bool grid = segment.symbol == "square.grid.2x2";
    modes.push_back({qText(segment.title), std::string(segment.symbol),
                     grid ? QStringLiteral("viewMode.grid") : QStringLiteral("viewMode.list")});
  }
  viewModeToggle_ = new SegmentedControl(std::move(modes), contextRow);
  viewModeToggle_->setObjectName(QStringLiteral("viewModeToggle"));
  viewModeToggle_->setAccessibleName(qText(CommandIslandModel::viewModeTitle));
  viewModeToggle_->setToolTip(qText(CommandIslandModel::viewModeHelp));
  viewModeToggle_->setFixedWidth(CommandIslandModel::viewModeToggleWidth);
  viewModeToggle_->setOnChanged(
      [this](int index) { model_.setViewMode(index == 1 ? ViewMode::grid : ViewMode::list); });
  context->addWidget(viewModeToggle_);
  column->addWidget(contextRow);
  // Where the list/grid switch goes when the controls leave it no room beside them.
  toggleRow_ = new QWidget(this);
  toggleRow_->setObjectName(QStringLiteral("viewModeRow"));
  auto* toggleLayout = new QHBoxLayout(toggleRow_);
  toggleLayout->setContentsMargins(0, 0, 0, 0);
  toggleLayout->addStretch(1);
  toggleRow_->hide();
  column->addWidget(toggleRow_);

  token_ = model_.addObserver([this] { refresh(); });
  refresh();
}

CommandIsland::~CommandIsland() { model_.removeObserver(token_); }

void CommandIsland::refresh() {
  searchField_->setPlaceholderText(qText(model_.searchPrompt()));
  const QString text = qText(model_.searchText());
  if (searchField_->text() != text) searchField_->setText(text);
  clearButton_->setVisible(model_.showsClearButton());
  viewModeToggle_->setCurrentIndex(model_.viewMode() == ViewMode::grid ? 1 : 0);
  viewModeToggle_->setTargetScale(model_.viewModeToggleScale());
  Shown now{model_.section(), model_.controls(), model_.namespaceItems(), model_.deployItems(),
            model_.discoverSource()};
  if (shown_ == now) return;
  const bool sectionChanged = !shown_ || shown_->section != now.section;
  shown_ = std::move(now);
  rebuildControls();
  // A change of section brings the new group in with a spring, fading up from nothing.
  if (sectionChanged && Motion::enabled() && isVisible()) {
    auto* effect = new QGraphicsOpacityEffect(controls_);
    effect->setOpacity(0);
    controls_->setGraphicsEffect(effect);
    QPointer<QGraphicsOpacityEffect> fading(effect);
    Motion::animate(controls_, 0, 1, Motion::springMilliseconds, Motion::bouncySpring(),
                    [fading](double opacity) {
                      if (fading) fading->setOpacity(std::clamp(opacity, 0.0, 1.0));
                    });
  }
}

void CommandIsland::rebuildControls() {
  // The old group may be the sender of the click that changed it: it goes once the click is over.
  if (QWidget* old = controls_) {
    controlsHolder_->layout()->removeWidget(old);
    old->hide();
    old->setParent(nullptr);
    old->deleteLater();
  }
  controls_ = new QWidget(controlsHolder_);
  controls_->setObjectName(QStringLiteral("sectionControls"));
  auto* row = new QHBoxLayout(controls_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(shown_->section == AppSection::servers ? 10 : 8);
  for (const auto& control : shown_->controls) row->addWidget(makeControl(control, controls_));
  controlsHolder_->layout()->addWidget(controls_);
  fitContextRow();
}

void CommandIsland::resizeEvent(QResizeEvent* event) {
  GlassPanel::resizeEvent(event);
  fitContextRow();
}

void CommandIsland::fitContextRow() {
  // Beside the inspector at the window's minimum size the island is under 300 wide: the
  // list/grid switch then takes a row of its own, and where the controls alone are still too
  // wide the savings readout drops its word.
  const QMargins margins = layout()->contentsMargins();
  const int available = width() - margins.left() - margins.right();
  // The views here have no meta-object of their own: found by name, then cast.
  auto* readout = controls_ ? dynamic_cast<SavingsReadoutView*>(
                                  controls_->findChild<QWidget*>(QStringLiteral("savingsReadout")))
                            : nullptr;
  if (readout) readout->setCompact(false);
  const auto controlsWidth = [this] { return controls_ ? controls_->sizeHint().width() : 0; };
  if (readout && controlsWidth() > available) readout->setCompact(true);
  const int spacing = contextLayout_->spacing();
  const bool wrap = controlsWidth() + 8 + spacing + viewModeToggle_->minimumWidth() > available;
  if (wrap == wrapped_) return;
  wrapped_ = wrap;
  if (wrap) {
    contextLayout_->removeWidget(viewModeToggle_);
    toggleRow_->layout()->addWidget(viewModeToggle_);
  } else {
    toggleRow_->layout()->removeWidget(viewModeToggle_);
    contextLayout_->addWidget(viewModeToggle_);
  }
  toggleRow_->setVisible(wrap);
}

QWidget* CommandIsland::makeControl(const CommandIslandModel::Control& control, QWidget* parent) {
  QWidget* widget = nullptr;
  switch (control.kind) {
    case ControlKind::namespaceMenu:
      widget = makeNamespaceMenu(control, parent);
      break;
    case ControlKind::deployMenu:
      widget = makeDeployMenu(control, parent);
      break;
    case ControlKind::sourcePicker:
      widget = makeSourcePicker(control, parent);
      break;
    case ControlKind::savingsReadout: {
      auto* readout = new SavingsReadoutView(parent);
      readout->setReadout(model_.readout());
      widget = readout;
      break;
    }
    default: {
      auto* button = new InteractiveGlassButton(qText(control.title), parent);
      if (!control.symbol.empty()) {
        button->setIcon(Symbols::icon(
            control.symbol, control.destructive ? ColorRole::red : ColorRole::primaryText));
      }
      button->setDestructive(control.destructive);
      if (control.dot) button->setDot(statusDotColor(*control.dot));
      const auto kind = control.kind;
      connect(button, &QAbstractButton::clicked, this, [this, kind, button] {
        switch (kind) {
          case ControlKind::addServer:
            present(IslandPresentation::addServer, button);
            break;
          case ControlKind::addSecret:
            present(IslandPresentation::addSecret, button);
            break;
          case ControlKind::skillsSync:
            present(IslandPresentation::skillsSync);
            break;
          case ControlKind::rulesSync:
            present(IslandPresentation::rulesSync);
            break;
          case ControlKind::exportRules:
            present(IslandPresentation::rulesExport);
            break;
          case ControlKind::newSkill:
            model_.createNewSkill();
            break;
          case ControlKind::refresh:
            model_.refreshActivity();
            break;
          case ControlKind::emptyTrash:
            confirmEmptyTrash();
            break;
          default:
            break;
        }
      });
      widget = button;
      break;
    }
  }
  widget->setObjectName(controlName(control.kind));
  widget->setToolTip(qText(control.help));
  widget->setEnabled(control.enabled);
  return widget;
}

QWidget* CommandIsland::makeNamespaceMenu(const CommandIslandModel::Control& control,
                                          QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setText(qText(control.title));
  button->setIcon(Symbols::icon(control.symbol, ColorRole::primaryText));
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button->setAutoRaise(true);
  button->setPopupMode(QToolButton::InstantPopup);
  button->setCursor(Qt::PointingHandCursor);
  auto* menu = new QMenu(button);
  menu->setObjectName(QStringLiteral("namespacePicker"));
  menu->setTitle(qText(CommandIslandModel::namespacePickerTitle));
  auto* group = new QActionGroup(menu);
  group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  for (const auto& item : shown_->namespaceItems) {
    auto* action = menu->addAction(qText(item.title));
    action->setCheckable(true);
    action->setChecked(item.checked);
    group->addAction(action);
    connect(action, &QAction::triggered, this,
            [this, value = item.value] { model_.selectNamespace(value); });
  }
  button->setMenu(menu);
  return button;
}

QWidget* CommandIsland::makeDeployMenu(const CommandIslandModel::Control& control,
                                       QWidget* parent) {
  auto* button = new InteractiveGlassButton(qText(control.title), parent);
  button->setIcon(Symbols::icon(control.symbol, ColorRole::primaryText));
  auto* menu = new QMenu(button);
  menu->setObjectName(QStringLiteral("deployMenu"));
  const auto items = shown_->deployItems;
  for (std::size_t index = 0; index < items.size(); ++index) {
    auto* action = menu->addAction(qText(items[index].title));
    action->setEnabled(items[index].enabled);
    // The first item deploys the selected rule, the second all of them.
    const bool all = index == 1;
    action->setObjectName(all ? QStringLiteral("deployAll") : QStringLiteral("deploySelected"));
    connect(action, &QAction::triggered, this, [this, all] { model_.deployRules(all); });
  }
  connect(button, &QAbstractButton::clicked, menu,
          [button, menu] { menu->popup(button->mapToGlobal(QPoint(0, button->height()))); });
  return button;
}

QWidget* CommandIsland::makeSourcePicker(const CommandIslandModel::Control&, QWidget* parent) {
  std::vector<SegmentedControl::Segment> segments;
  for (const auto& segment : CommandIslandModel::sourceSegments()) {
    segments.push_back({qText(segment.title), std::string(segment.symbol),
                        QStringLiteral("source.") + qText(segment.title)});
  }
  auto* picker = new SegmentedControl(std::move(segments), parent);
  picker->setAccessibleName(qText(CommandIslandModel::sourcePickerTitle));
  picker->setCurrentIndex(shown_->source == DiscoverSource::skills ? 1 : 0);
  picker->setOnChanged([this](int index) {
    model_.setDiscoverSource(index == 1 ? DiscoverSource::skills : DiscoverSource::mcp);
  });
  return picker;
}

void CommandIsland::confirmEmptyTrash() {
  if (!overlay_) return;
  QPointer<CommandIsland> self(this);
  overlay_->present([self](OverlayHost::Dismiss dismiss) {
    auto* sheet = new AlertSheet(qText(CommandIslandModel::emptyTrashConfirmTitle),
                                 qText(CommandIslandModel::emptyTrashConfirmMessage),
                                 {{qText(CommandIslandModel::emptyTrashCancelAction),
                                   QStringLiteral("cancelEmptyTrash"), dismiss, true},
                                  {qText(CommandIslandModel::emptyTrashConfirmAction),
                                   QStringLiteral("confirmEmptyTrash"), [self, dismiss] {
                                     dismiss();
                                     if (self) self->model_.emptyTrash();
                                   }}});
    sheet->setObjectName(QStringLiteral("emptyTrashConfirmation"));
    applyButtonLook(sheet->findChild<QPushButton*>(QStringLiteral("confirmEmptyTrash")),
                    ButtonLook::bordered, true);
    return sheet;
  });
}

void CommandIsland::present(IslandPresentation presentation, QWidget* anchor) {
  if (!overlay_) return;
  // A screen this window cannot make (it lacks the managers) has nothing to show.
  const auto sheet = sheets_.find(presentation);
  if (sheet == sheets_.end()) return;
  if (isPopover(presentation) && anchor) {
    const QRect area(anchor->mapTo(overlay_->parentWidget(), QPoint(0, 0)), anchor->size());
    overlay_->presentPopover(sheet->second, area);
  } else {
    overlay_->present(sheet->second);
  }
}

}  // namespace varno
