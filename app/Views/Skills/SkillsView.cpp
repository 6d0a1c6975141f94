/*
 * Shows the skills shelf and an opened stack as two pages of one stacked widget, kept in step with
 * the shelf model. Switches, buttons and menu actions go to the model; its observer calls
 * refresh(), which reads the entries and the focused stack again, refills living cells, passes the
 * ids to the sections and picks the page. The sections' factories make cells through holderFor(),
 * and slot maps remember them, so fill() can swap a cell's content without replacing the cell. The
 * lookup maps must be renewed before cells are filled, because fill() finds its data there by id.
 */
#include "Views/Skills/SkillsView.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "ViewModels/Skills/StackCellModel.hpp"
#include "Views/Components/FocusPlace.hpp"
#include "Views/Components/Hairline.hpp"
#include "Views/Components/Icons/ServerIconView.hpp"
#include "Views/Components/InspectorTextStyles.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/Sections/SelectableSectionView.hpp"
#include "Views/Components/Symbols.hpp"
#include "Views/Components/TagChip.hpp"
#include "Views/Shell/OverlayHost.hpp"
#include "Views/Skills/SkillCard.hpp"
#include "Views/Skills/SkillsViewKit.hpp"
#include "Views/Skills/StackCard.hpp"
#include "Views/Skills/StackNameSheet.hpp"

namespace varno {
namespace {

// Slots are kept apart by mode: a row and a card of one item live side by side.
std::string skillsSlotKey(const std::string& id, bool card) { return (card ? "c:" : "r:") + id; }

// Shared by both sections, so the shelf and an open stack keep the same grid bounds. The stack
// page passes no description, and its empty state then gets none.
void configureSkillsSection(SelectableSectionView* section, std::string_view title,
                            std::string_view symbol, std::optional<std::string_view> description) {
  section->setGridBounds(SkillsShelfModel::gridMin, SkillsShelfModel::gridMax);
  std::optional<QString> text;
  if (description) text = qText(*description);
  section->setEmptyState(qText(title), std::string(symbol), text);
}

}  // namespace

// Builds both pages once; later changes only refill them. Observing the model and the first
// refresh() come last because refresh() uses the sections, header labels and holders made here.
SkillsView::SkillsView(AppModel& app, AgentSkillManager& library, SkillCatalog& catalog,
                       SkillStackStore& stacks, std::string service, ImageCache* icons,
                       QWidget* parent)
    : QWidget(parent),
      app_(app),
      model_(app, library, catalog, stacks, std::move(service)),
      icons_(icons) {
  setObjectName(QStringLiteral("skillsView"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  pages_ = new QStackedWidget(this);
  layout->addWidget(pages_);

  shelf_ = new SelectableSectionView(pages_);
  shelf_->setObjectName(QStringLiteral("skillsShelf"));
  configureSkillsSection(shelf_, SkillsShelfModel::emptyTitle, SkillsShelfModel::emptySymbol,
                         SkillsShelfModel::emptyDescription);
  // Rows are made as unselected and with an empty select callback, since only cards are given a
  // selection state by the section.
  shelf_->setRowFactory(
      [this](const std::string& id) { return holderFor(shelfSlots_, id, false, false, {}); });
  shelf_->setCardFactory(
      [this](const std::string& id, bool selected, std::function<void()> select) {
        return holderFor(shelfSlots_, id, true, selected, std::move(select));
      });
  shelf_->selectsWhenReached = [](const std::string& id) {
    return SkillsShelfModel::selectsWhenReached(id);
  };
  // The model decides what the selection becomes, so the section's own choice is overwritten with
  // what the model holds afterwards.
  shelf_->onSelectionChanged = [this](const std::optional<std::string>& id) {
    model_.setShelfSelection(id);
    // A stack entry opens the stack and is never shown as selected.
    shelf_->setSelection(model_.shelfSelection());
  };
  pages_->addWidget(shelf_);

  stackPage_ = new QWidget(pages_);
  stackPage_->setObjectName(QStringLiteral("stackPage"));
  auto* page = new QVBoxLayout(stackPage_);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  auto* header = new QWidget(stackPage_);
  header->setObjectName(QStringLiteral("stackHeader"));
  auto* headerColumn = new QVBoxLayout(header);
  headerColumn->setContentsMargins(20, 14, 20, 14);
  headerColumn->setSpacing(12);
  auto* back = new QPushButton(Symbols::icon(SkillsShelfModel::backSymbol, ColorRole::accent),
                               qText(SkillsShelfModel::backTitle), header);
  back->setObjectName(QStringLiteral("allSkillsButton"));
  back->setFlat(true);
  QFont backFont = Theme::font(TextStyle::callout);
  backFont.setWeight(QFont::Medium);
  back->setFont(backFont);
  back->setCursor(Qt::PointingHandCursor);
  setTextColor(back, Theme::readable(Theme::color(ColorRole::accent),
                                     Theme::color(ColorRole::windowBackground)));
  // QPushButton takes its label colour from the ButtonText role, so the readable accent is set
  // there as well.
  QPalette backPalette = back->palette();
  backPalette.setColor(
      QPalette::ButtonText,
      Theme::readable(Theme::color(ColorRole::accent), Theme::color(ColorRole::windowBackground)));
  back->setPalette(backPalette);
  // The click changes only the model. The page itself turns in refresh(), once focusedStack() is
  // empty.
  connect(back, &QPushButton::clicked, this, [this] { model_.closeStack(); });
  headerColumn->addWidget(back, 0, Qt::AlignLeft);

  auto* line = new QHBoxLayout;
  line->setSpacing(12);
  // Has no layout: refreshHeader() puts a 40-pixel icon straight into it, which fills this fixed
  // 40 by 40 square.
  headerIconHolder_ = new QWidget(header);
  headerIconHolder_->setFixedSize(40, 40);
  line->addWidget(headerIconHolder_, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(3);
  auto* nameLine = new QHBoxLayout;
  nameLine->setSpacing(8);
  stackName_ = skillsLabel("", TextStyle::title3, ColorRole::primaryText, header, QFont::DemiBold);
  stackName_->setObjectName(QStringLiteral("stackHeaderName"));
  nameLine->addWidget(stackName_);
  // A place of its own for the count chip, so refreshHeader() can replace the chip without
  // disturbing the name line.
  stackCountHolder_ = new QWidget(header);
  new QHBoxLayout(stackCountHolder_);
  stackCountHolder_->layout()->setContentsMargins(0, 0, 0, 0);
  nameLine->addWidget(stackCountHolder_);
  nameLine->addStretch(1);
  texts->addLayout(nameLine);
  stackID_ = skillsLabel("", TextStyle::caption, ColorRole::secondaryText, header);
  stackID_->setObjectName(QStringLiteral("stackHeaderID"));
  stackID_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  texts->addWidget(stackID_);
  stackDescription_ = skillsLabel("", TextStyle::callout, ColorRole::secondaryText, header);
  stackDescription_->setObjectName(QStringLiteral("stackHeaderDescription"));
  stackDescription_->setWordWrap(true);
  texts->addWidget(stackDescription_);
  line->addLayout(texts, 1);
  line->addSpacing(8);
  auto* trailing = new QVBoxLayout;
  trailing->setSpacing(4);
  auto* controls = new QHBoxLayout;
  controls->setSpacing(8);
  // The switch is made once and serves whichever stack is open: the callback reads focused_ when
  // it is turned, not when it is built. The rename and ungroup actions below work the same way.
  stackSwitch_ = activeSwitch(
      false, StackCellModel::switchHelp,
      [this](bool on) {
        if (focused_) model_.setStackActive(*focused_, on);
      },
      header);
  stackSwitch_->setObjectName(QStringLiteral("stackSwitch"));
  controls->addWidget(stackSwitch_);
  stackMenu_ = new QToolButton(header);
  stackMenu_->setObjectName(QStringLiteral("stackMenuButton"));
  stackMenu_->setIcon(Symbols::icon(SkillsShelfModel::stackMenuSymbol, ColorRole::secondaryText));
  stackMenu_->setIconSize(QSize(20, 20));
  stackMenu_->setAutoRaise(true);
  // Opens the menu on press; the button has no action of its own to run.
  stackMenu_->setPopupMode(QToolButton::InstantPopup);
  stackMenu_->setAccessibleName(QStringLiteral("Stack actions"));
  auto* menu = new QMenu(stackMenu_);
  menu->setObjectName(QStringLiteral("stackMenu"));
  auto* rename = menu->addAction(qText(SkillsShelfModel::renameTitle));
  rename->setObjectName(QStringLiteral("renameStack"));
  connect(rename, &QAction::triggered, this, [this] {
    if (focused_) model_.rename(*focused_);
  });
  auto* ungroup = menu->addAction(qText(SkillsShelfModel::ungroupTitle));
  ungroup->setObjectName(QStringLiteral("ungroupStack"));
  connect(ungroup, &QAction::triggered, this, [this] {
    if (focused_) model_.ungroup(*focused_);
  });
  stackMenu_->setMenu(menu);
  controls->addWidget(stackMenu_);
  trailing->addLayout(controls);
  stackActive_ = skillsLabel("", TextStyle::caption2, ColorRole::secondaryText, header);
  stackActive_->setObjectName(QStringLiteral("stackHeaderActive"));
  trailing->addWidget(stackActive_, 0, Qt::AlignRight);
  line->addLayout(trailing);
  headerColumn->addLayout(line);
  page->addWidget(header);
  page->addWidget(hairline(stackPage_, false));

  stackSkills_ = new SelectableSectionView(stackPage_);
  stackSkills_->setObjectName(QStringLiteral("stackSkills"));
  configureSkillsSection(stackSkills_, SkillsShelfModel::stackEmptyTitle,
                         SkillsShelfModel::stackEmptySymbol, std::nullopt);
  // These factories pass stackSlots_, and that choice makes holderFor() and fill() look ids up in
  // stackMembers_ instead of entries_.
  stackSkills_->setRowFactory(
      [this](const std::string& id) { return holderFor(stackSlots_, id, false, false, {}); });
  stackSkills_->setCardFactory(
      [this](const std::string& id, bool selected, std::function<void()> select) {
        return holderFor(stackSlots_, id, true, selected, std::move(select));
      });
  // An open stack lists skills only, so the id can go straight to the app's selection, without the
  // shelf model's check for stack entries.
  stackSkills_->onSelectionChanged = [this](const std::optional<std::string>& id) {
    app_.setSelectedSkillID(id);
  };
  page->addWidget(stackSkills_, 1);
  pages_->addWidget(stackPage_);

  token_ = model_.addObserver([this] { refresh(); });
  refresh();
}

// The observer captures this, so it must go before the view does. model_ is a member and still
// alive while this body runs.
SkillsView::~SkillsView() { model_.removeObserver(token_); }

void SkillsView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  model_.appear();
}

// Reads the page on screen, which changes only in refresh(), rather than asking the model.
bool SkillsView::showsStack() const { return pages_->currentWidget() == stackPage_; }

// Makes an empty cell, records it under its key and lets fill() put the content in. The cell is
// returned without a parent, for the section to place. Asking again for the same id and mode
// overwrites the slot, so later refreshes reach the newer cell.
QWidget* SkillsView::holderFor(std::map<std::string, Slot>& slots, const std::string& id, bool card,
                               bool selected, std::function<void()> select) {
  auto* holder = new QWidget;
  holder->setObjectName(QStringLiteral("skillsCell"));
  auto* layout = new QVBoxLayout(holder);
  layout->setContentsMargins(0, 0, 0, 0);
  // Compares addresses, so callers must pass the member map itself, never a copy.
  const bool inStack = &slots == &stackSlots_;
  holder->setContextMenuPolicy(Qt::CustomContextMenu);
  // The skill is looked up when the menu is asked for, so the menu acts on the data of the latest
  // refresh. A stack entry, or an id no longer listed, has no skill and opens nothing.
  connect(holder, &QWidget::customContextMenuRequested, holder,
          [this, holder, id, inStack](const QPoint& point) {
            std::optional<AgentSkill> skill;
            if (inStack) {
              if (const auto found = stackMembers_.find(id); found != stackMembers_.end()) {
                skill = found->second;
              }
            } else if (const auto found = entries_.find(id); found != entries_.end()) {
              skill = found->second.skill;
            }
            if (!skill) return;
            QMenu* menu = makeSkillMenu(*skill, holder);
            // popup() returns while the menu is still open, so the menu lives on the heap and
            // deletes itself on closing.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(holder->mapToGlobal(point));
          });
  const std::string key = skillsSlotKey(id, card);
  // Stored before fill(), which reads the slot by key. The selection state and callback are kept
  // so a refill can build the same card again.
  slots[key] = Slot{holder, card, selected, std::move(select)};
  fill(slots, key, inStack);
  return holder;
}

// Builds the new content first, then swaps it for what the cell held. An id missing from the
// current map gives no content and leaves the cell empty.
void SkillsView::fill(std::map<std::string, Slot>& slots, const std::string& key, bool inStack) {
  Slot& slot = slots.at(key);
  // The QPointer turns null when the cell is destroyed, so a dead cell is skipped here.
  if (!slot.holder) return;
  // Cuts the two-character mode prefix that skillsSlotKey() adds: "c:abc" and "r:abc" both give
  // "abc".
  const std::string id = key.substr(2);
  QWidget* content = nullptr;
  if (inStack) {
    if (const auto found = stackMembers_.find(id); found != stackMembers_.end()) {
      content = skillContent(found->second, slot.card, slot.selected, slot.select, slot.holder);
    }
  } else if (const auto found = entries_.find(id); found != entries_.end()) {
    const auto& entry = found->second;
    if (entry.skill) {
      content = skillContent(*entry.skill, slot.card, slot.selected, slot.select, slot.holder);
    } else if (entry.stack) {
      const auto cell = StackCellModel::of(*entry.stack);
      // Captures the id and finds the stack when the switch is turned, because entries_ is rebuilt
      // by each full refresh and a reference into it would dangle.
      const auto setActive = [this, id](bool on) {
        if (const auto stack = entries_.find(id); stack != entries_.end() && stack->second.stack) {
          model_.setStackActive(*stack->second.stack, on);
        }
      };
      if (slot.card) {
        content = new StackCard(cell, icons_, slot.select, setActive, slot.holder);
      } else {
        content = new StackRow(cell, icons_, setActive, slot.holder);
      }
    }
  }
  // The old content may be the sender of the change that brought this refresh: it leaves the
  // cell at once and goes once that change has returned.
  auto* layout = slot.holder->layout();
  std::vector<QWidget*> olds;
  // takeAt() hands over the layout item but not its widget, so the item is deleted here and the
  // widget is kept for the focus handover below.
  while (auto* item = layout->takeAt(0)) {
    if (QWidget* old = item->widget()) olds.push_back(old);
    delete item;
  }
  if (content) {
    layout->addWidget(content);
    // A child added to a cell already on screen starts hidden. It is shown before the handover,
    // since a hidden widget cannot hold the focus.
    content->show();
  }
  // A switch just clicked keeps the keys on its new self, so Space turns the same skill again.
  for (QWidget* old : olds) {
    handOverFocus(old, content);
    old->hide();
    old->setParent(nullptr);
    old->deleteLater();
  }
}

// Builds the card or row for one skill, on the shelf or in a stack. Only the card uses selected
// and select. The switch callback holds its own copy of the skill, so it stays valid after the
// maps are rebuilt.
QWidget* SkillsView::skillContent(const AgentSkill& skill, bool card, bool selected,
                                  const std::function<void()>& select, QWidget* parent) {
  const auto model = model_.card(skill);
  auto setActive = [this, skill](bool on) { model_.setSkillActive(skill, on); };
  if (card) return new SkillCard(model, selected, icons_, select, setActive, parent);
  return new SkillRow(model, icons_, setActive, parent);
}

// The menu is a snapshot: the stacks are read once, and each action keeps a copy of the skill and,
// where needed, the stack's id. The menu belongs to parent; a caller wanting it gone sooner must
// arrange that, as the context menu does.
QMenu* SkillsView::makeSkillMenu(const AgentSkill& skill, QWidget* parent) {
  const auto menuModel = model_.menu(skill);
  auto* menu = new QMenu(parent);
  menu->setObjectName(QStringLiteral("skillMenu"));
  auto* add = menu->addMenu(qText(SkillsShelfModel::addToStackTitle));
  add->setObjectName(QStringLiteral("addToStackMenu"));
  for (const auto& stack : menuModel.stacks) {
    auto* action = add->addAction(qText(stack.name));
    action->setObjectName(QStringLiteral("addToStack.") + qText(stack.id));
    connect(action, &QAction::triggered, this,
            [this, skill, id = stack.id] { model_.addToStack(skill, id); });
  }
  if (menuModel.dividerBeforeNewStack) add->addSeparator();
  auto* create = add->addAction(qText(SkillsShelfModel::newStackTitle));
  create->setObjectName(QStringLiteral("newStack"));
  connect(create, &QAction::triggered, this, [this, skill] { model_.newStack(skill); });
  if (menuModel.showsRemoveFromStack) {
    auto* remove = menu->addAction(qText(SkillsShelfModel::removeFromStackTitle));
    remove->setObjectName(QStringLiteral("removeFromStack"));
    connect(remove, &QAction::triggered, this, [this, skill] { model_.removeFromStack(skill); });
  }
  menu->addSeparator();
  auto* remove = menu->addAction(Symbols::icon(SkillsShelfModel::deleteSymbol, ColorRole::red),
                                 qText(SkillsShelfModel::deleteTitle));
  remove->setObjectName(QStringLiteral("deleteSkill"));
  connect(remove, &QAction::triggered, this, [this, skill] { model_.deleteSkill(skill); });
  return menu;
}

// Pulls the whole state from the model and pushes it into the widgets. A call arriving while one
// is running is dropped, not queued, so the maps are not cleared while cells are being filled from
// them.
void SkillsView::refresh() {
  if (refreshing_) return;
  refreshing_ = true;
  entries_.clear();
  std::vector<std::string> ids;
  for (auto& entry : model_.entries()) {
    // The id is copied out before the entry is moved into the map. The vector keeps the model's
    // order, which the sorted map loses.
    ids.push_back(entry.id);
    entries_.emplace(entry.id, std::move(entry));
  }
  focused_ = model_.focusedStack();
  // Cleared even when no stack is open, so stack cells still alive are emptied instead of showing
  // members of a closed stack.
  stackMembers_.clear();
  std::vector<std::string> members;
  if (focused_) {
    for (const auto& skill : focused_->skills) {
      members.push_back(skill.id);
      stackMembers_.emplace(skill.id, skill);
    }
  }
  // Living cells show what the lists hold now; cells gone from them are dropped.
  for (auto* slots : {&shelfSlots_, &stackSlots_}) {
    // Dead slots go first, in a pass of their own; fill() neither adds nor removes slots, so the
    // loop after it can walk the map.
    std::erase_if(*slots, [](const auto& slot) { return !slot.second.holder; });
    for (auto& [key, slot] : *slots) fill(*slots, key, slots == &stackSlots_);
  }
  // Runs after the maps are renewed, because a section making cells for new ids calls back into
  // holderFor(), which reads them.
  shelf_->setItems(ids);
  shelf_->setViewMode(app_.viewMode());
  shelf_->setSelection(model_.shelfSelection());
  if (focused_) {
    refreshHeader(*focused_);
    stackSkills_->setItems(members);
    stackSkills_->setViewMode(app_.viewMode());
    stackSkills_->setSelection(app_.selectedSkillID());
    // The page is turned to only after its header and list are set, so it does not appear with the
    // previous stack's content.
    pages_->setCurrentWidget(stackPage_);
  } else {
    pages_->setCurrentWidget(shelf_);
  }
  refreshNameSheet();
  refreshing_ = false;
}

void SkillsView::refreshHeader(const SkillStack& stack) {
  const auto header = SkillsShelfModel::header(stack);
  const auto* shownIcon = headerIconHolder_->findChild<ServerIconView*>();
  // The icon view is rebuilt only when there is none or its URL differs, so an ordinary refresh
  // leaves the shown icon alone.
  if (!shownIcon || shownIcon->url() != header.iconURL) {
    for (auto* old :
         headerIconHolder_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      old->hide();
      old->deleteLater();
    }
    auto* icon = new ServerIconView(
        icons_, header.iconURL, std::string(StackCellModel::fallbackSymbol), 40, headerIconHolder_);
    // The holder has no layout and may already be visible, so the new child needs an explicit
    // show().
    icon->show();
  }
  stackName_->setText(qText(header.name));
  auto* countLayout = stackCountHolder_->layout();
  while (auto* item = countLayout->takeAt(0)) {
    if (QWidget* old = item->widget()) old->deleteLater();
    delete item;
  }
  auto* chip = new TagChip(qText(header.countText), Theme::color(ColorRole::secondaryText),
                           std::nullopt, TagChip::Size::small, stackCountHolder_);
  chip->setObjectName(QStringLiteral("stackHeaderCount"));
  countLayout->addWidget(chip);
  stackID_->setText(qText(header.idLine.value_or("")));
  // Without an id line the label is hidden as well as emptied, so the layout closes the gap. The
  // description is treated the same way.
  stackID_->setVisible(header.idLine.has_value());
  stackDescription_->setText(qText(header.description.value_or("")));
  stackDescription_->setVisible(header.description.has_value());
  stackSwitch_->setChecked(header.isOn);
  stackMenu_->setVisible(header.hasMenu);
  stackActive_->setText(qText(header.activeText));
}

// Presents the model's pending name request, if there is one, no sheet is up and a host is set.
// setOverlayHost() only stores the host, so a request made earlier waits for the next refresh().
void SkillsView::refreshNameSheet() {
  const auto& request = model_.nameSheet();
  if (!request || sheetShown_ || !overlay_) return;
  sheetShown_ = true;
  // The request is copied into the closure, so the sheet and its apply callback keep the same one
  // even if the model's changes meanwhile.
  overlay_->present([this, request = *request](OverlayHost::Dismiss dismiss) {
    auto* sheet = new StackNameSheet(
        request,
        [this, request](const std::string& name, const std::string& description) {
          model_.applyNameSheet(request, name, description);
        },
        [this, dismiss] {
          // The flag is cleared before the model is told, so a refresh it sets off can already
          // present another sheet.
          dismiss();
          sheetShown_ = false;
          model_.nameSheetDismissed();
        });
    // Replaced by another overlay, the sheet still closes the request.
    connect(sheet, &QObject::destroyed, this, [this] {
      sheetShown_ = false;
      model_.nameSheetDismissed();
    });
    return sheet;
  });
}

}  // namespace varno
