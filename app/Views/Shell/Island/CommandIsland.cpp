#include "Views/Shell/Island/CommandIsland.hpp"

#include <QActionGroup>
#include <QCoreApplication>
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
#include "Views/Shell/FocusRing.hpp"
#include "Views/Shell/Island/SavingsReadoutView.hpp"
#include "Views/Shell/OverlayHost.hpp"
#include "Views/Shell/ReturnActivates.hpp"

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
  returnActivates(viewModeToggle_);
  FocusRing::markCapsule(viewModeToggle_);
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
  const auto kinds = [](const Shown& shown) {
    std::vector<ControlKind> kinds;
    for (const auto& control : shown.controls) kinds.push_back(control.kind);
    return kinds;
  };
  // The same section with the same controls (a new figure, a dot's colour, a menu's items) is
  // updated where it stands; only another group is built anew.
  const bool sameGroup =
      shown_ && controls_ && shown_->section == now.section && kinds(*shown_) == kinds(now);
  const bool sectionChanged = !shown_ || shown_->section != now.section;
  shown_ = std::move(now);
  if (sameGroup) {
    updateControls();
    return;
  }
  rebuildControls();
  // A change of section brings the new group in with a spring, fading up from nothing.
  if (sectionChanged) fadeInControls();
}

std::vector<QWidget*> CommandIsland::tabStops() const {
  std::vector<QWidget*> stops{searchField_};
  for (QWidget* widget : controlWidgets_) {
    if (widget->focusPolicy() & Qt::TabFocus) stops.push_back(widget);
  }
  stops.push_back(viewModeToggle_);
  return stops;
}

void CommandIsland::rebuildControls() {
  // Where the keyboard was in the old group: the new one's control at that place takes it.
  std::optional<std::size_t> focusedAt;
  for (std::size_t index = 0; index < controlWidgets_.size(); ++index) {
    if (controlWidgets_[index]->hasFocus()) focusedAt = index;
  }
  // The old group may be the sender of the click that changed it: it goes once the click is over.
  if (QWidget* old = controls_) {
    controlsHolder_->layout()->removeWidget(old);
    old->hide();
    old->setParent(nullptr);
    old->deleteLater();
  }
  controlWidgets_.clear();
  controls_ = new QWidget(controlsHolder_);
  controls_->setObjectName(QStringLiteral("sectionControls"));
  auto* row = new QHBoxLayout(controls_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(shown_->section == AppSection::servers ? 10 : 8);
  for (const auto& control : shown_->controls) {
    QWidget* widget = makeControl(control, controls_);
    controlWidgets_.push_back(widget);
    row->addWidget(widget);
  }
  controlsHolder_->layout()->addWidget(controls_);
  // A widget added to a shown parent is otherwise shown on a later pass of the event loop, and
  // whatever is drawn before that lacks the group.
  controls_->show();
  settleLayout();
  fitContextRow();
  chainTabOrder();
  if (focusedAt && !controlWidgets_.empty()) {
    QWidget* next = controlWidgets_[std::min(*focusedAt, controlWidgets_.size() - 1)];
    if (next->isEnabled() && (next->focusPolicy() & Qt::TabFocus)) {
      next->setFocus(Qt::TabFocusReason);
    } else {
      viewModeToggle_->setFocus(Qt::TabFocusReason);
    }
  }
}

void CommandIsland::updateControls() {
  for (std::size_t index = 0; index < controlWidgets_.size(); ++index) {
    applyControl(controlWidgets_[index], shown_->controls[index]);
  }
  settleLayout();
  fitContextRow();
}

void CommandIsland::settleLayout() {
  // Inner layouts first, so each outer one sizes its row from the new content.
  for (QWidget* widget = controls_; widget; widget = widget->parentWidget()) {
    if (QLayout* layout = widget->layout()) layout->activate();
    if (widget == this) break;
  }
}

void CommandIsland::chainTabOrder() {
  const auto stops = tabStops();
  for (std::size_t index = 1; index < stops.size(); ++index) {
    QWidget::setTabOrder(stops[index - 1], stops[index]);
  }
}

void CommandIsland::fadeInControls() {
  if (!Motion::enabled() || !isVisible() || !controls_) return;
  // The group is laid out before the effect takes its picture of it: an effect set on a group
  // still at its first, unlaid size draws it cut and out of place until the next section change.
  auto* effect = new QGraphicsOpacityEffect(controls_);
  effect->setOpacity(0);
  controls_->setGraphicsEffect(effect);
  QPointer<QGraphicsOpacityEffect> fading(effect);
  QPointer<QWidget> group(controls_);
  Motion::animate(
      controls_, 0, 1, Motion::springMilliseconds, Motion::bouncySpring(),
      [fading](double opacity) {
        if (fading) fading->setOpacity(std::clamp(opacity, 0.0, 1.0));
      },
      [group, fading] {
        // Once faded in the group draws itself again, and later changes of its size are not
        // drawn through a stale picture.
        QMetaObject::invokeMethod(
            group,
            [group, fading] {
              if (group && fading && group->graphicsEffect() == fading) {
                group->setGraphicsEffect(nullptr);
              }
            },
            Qt::QueuedConnection);
      });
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
  if (wrap != wrapped_) {
    wrapped_ = wrap;
    if (wrap) {
      contextLayout_->removeWidget(viewModeToggle_);
      toggleRow_->layout()->addWidget(viewModeToggle_);
    } else {
      toggleRow_->layout()->removeWidget(viewModeToggle_);
      contextLayout_->addWidget(viewModeToggle_);
    }
    toggleRow_->setVisible(wrap);
    viewModeToggle_->show();
  }
  if (QLayout* row = toggleRow_->layout()) row->activate();
  contextLayout_->activate();
  layout()->activate();
  // The window places the island at its height: a row more or less is placed now.
  if (sizeHint().height() != height()) {
    updateGeometry();
    if (QWidget* holder = parentWidget()) {
      QCoreApplication::sendPostedEvents(holder, QEvent::LayoutRequest);
    }
  }
}

QWidget* CommandIsland::makeControl(const CommandIslandModel::Control& control, QWidget* parent) {
  QWidget* widget = nullptr;
  switch (control.kind) {
    case ControlKind::namespaceMenu:
      widget = makeNamespaceMenu(parent);
      break;
    case ControlKind::deployMenu:
      widget = makeDeployMenu(parent);
      break;
    case ControlKind::sourcePicker:
      widget = makeSourcePicker(parent);
      break;
    case ControlKind::savingsReadout:
      widget = new SavingsReadoutView(parent);
      break;
    default: {
      auto* button = new InteractiveGlassButton(QString(), parent);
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
  // Every control is a Tab stop; a click leaves the keyboard where it was (in the search field,
  // say), as buttons of a desktop toolbar do.
  widget->setFocusPolicy(Qt::TabFocus);
  returnActivates(widget);
  FocusRing::markCapsule(widget);
  applyControl(widget, control);
  return widget;
}

void CommandIsland::applyControl(QWidget* widget, const CommandIslandModel::Control& control) {
  const QString help = qText(control.help);
  if (widget->toolTip() != help) widget->setToolTip(help);
  widget->setEnabled(control.enabled);
  switch (control.kind) {
    case ControlKind::namespaceMenu: {
      auto* button = static_cast<QToolButton*>(widget);
      button->setText(qText(control.title));
      button->setAccessibleName(button->text());
      button->setIcon(Symbols::icon(control.symbol, ColorRole::primaryText));
      fillNamespaceMenu(button->menu());
      return;
    }
    case ControlKind::sourcePicker:
      static_cast<SegmentedControl*>(widget)->setCurrentIndex(
          shown_->source == DiscoverSource::skills ? 1 : 0);
      return;
    case ControlKind::savingsReadout:
      static_cast<SavingsReadoutView*>(widget)->setReadout(model_.readout());
      return;
    default:
      break;
  }
  auto* button = static_cast<InteractiveGlassButton*>(widget);
  if (button->text() != qText(control.title)) {
    button->setText(qText(control.title));
    button->updateGeometry();
  }
  // A button that shows only its symbol is named by its help for screen readers.
  button->setAccessibleName(control.title.empty() ? help : button->text());
  if (!control.symbol.empty()) {
    button->setIcon(Symbols::icon(control.symbol,
                                  control.destructive ? ColorRole::red : ColorRole::primaryText));
  }
  button->setDestructive(control.destructive);
  std::optional<QColor> dot;
  if (control.dot) dot = statusDotColor(*control.dot);
  if (button->dot() != dot) button->setDot(dot);
  if (control.kind == ControlKind::deployMenu) {
    fillDeployMenu(button->findChild<QMenu*>(QStringLiteral("deployMenu")));
  }
}

QWidget* CommandIsland::makeNamespaceMenu(QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button->setAutoRaise(true);
  button->setPopupMode(QToolButton::InstantPopup);
  button->setCursor(Qt::PointingHandCursor);
  auto* menu = new QMenu(button);
  menu->setObjectName(QStringLiteral("namespacePicker"));
  menu->setTitle(qText(CommandIslandModel::namespacePickerTitle));
  button->setMenu(menu);
  return button;
}

namespace {

// The menu's items may be refilled from inside an item's own triggered signal (a choice changes
// what the menu shows): the old ones leave the menu now and go once that signal is over.
void emptyMenu(QMenu* menu) {
  for (QAction* action : menu->actions()) {
    menu->removeAction(action);
    action->setParent(nullptr);
    action->deleteLater();
  }
  for (auto* group : menu->findChildren<QActionGroup*>()) {
    group->setParent(nullptr);
    group->deleteLater();
  }
}

}  // namespace

void CommandIsland::fillNamespaceMenu(QMenu* menu) {
  if (!menu) return;
  emptyMenu(menu);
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
}

QWidget* CommandIsland::makeDeployMenu(QWidget* parent) {
  auto* button = new InteractiveGlassButton(QString(), parent);
  auto* menu = new QMenu(button);
  menu->setObjectName(QStringLiteral("deployMenu"));
  connect(button, &QAbstractButton::clicked, menu,
          [button, menu] { menu->popup(button->mapToGlobal(QPoint(0, button->height()))); });
  return button;
}

void CommandIsland::fillDeployMenu(QMenu* menu) {
  if (!menu) return;
  emptyMenu(menu);
  const auto items = shown_->deployItems;
  for (std::size_t index = 0; index < items.size(); ++index) {
    auto* action = menu->addAction(qText(items[index].title));
    action->setEnabled(items[index].enabled);
    // The first item deploys the selected rule, the second all of them.
    const bool all = index == 1;
    action->setObjectName(all ? QStringLiteral("deployAll") : QStringLiteral("deploySelected"));
    connect(action, &QAction::triggered, this, [this, all] { model_.deployRules(all); });
  }
}

QWidget* CommandIsland::makeSourcePicker(QWidget* parent) {
  std::vector<SegmentedControl::Segment> segments;
  for (const auto& segment : CommandIslandModel::sourceSegments()) {
    segments.push_back({qText(segment.title), std::string(segment.symbol),
                        QStringLiteral("source.") + qText(segment.title)});
  }
  auto* picker = new SegmentedControl(std::move(segments), parent);
  picker->setAccessibleName(qText(CommandIslandModel::sourcePickerTitle));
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
