/*
 * Keeps the section's list in step with the rule library and the window's state. refresh filters
 * the rules, stores them in shown_ and hands their ids to the section, whose factories come back
 * with an id and look the rule up in shown_. Clicks on rows, switches and menus change the list
 * model or the app model, and the observers on those two bring the change back through refresh.
 */
#include "Views/Rules/RulesView.hpp"

#include <QMenu>
#include <QPointer>
#include <QVBoxLayout>
#include <vector>

#include "Views/Components/QtText.hpp"
#include "Views/Components/Sections/SelectableSectionView.hpp"
#include "Views/Components/Symbols.hpp"
#include "Views/Rules/RuleCard.hpp"

namespace varno {

// The list model reaches the selection through this getter and setter, so the app model holds the
// one copy. Both capture appModel by reference, so it must outlive the view.
RulesView::RulesView(SystemRuleManager& rules, AppModel& appModel, QWidget* parent)
    : QWidget(parent),
      appModel_(appModel),
      model_(rules, RulesListModel::Selection{[&appModel] { return appModel.selectedRuleID(); },
                                              [&appModel](RulesListModel::RuleID id) {
                                                appModel.setSelectedRuleID(std::move(id));
                                              }}) {
  setObjectName(QStringLiteral("rulesView"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  section_ = new SelectableSectionView(this);
  section_->setObjectName(QStringLiteral("rulesSection"));
  section_->setGridBounds(RulesListModel::gridMin, RulesListModel::gridMax);
  // Both factories are in place before the first refresh, which hands the section its first ids.
  section_->setRowFactory([this](const std::string& id) { return makeRow(id); });
  section_->setCardFactory(
      [this](const std::string& id, bool selected, std::function<void()> select) {
        return makeCard(id, selected, std::move(select));
      });
  section_->onSelectionChanged = [this](const std::optional<std::string>& id) {
    appModel_.setSelectedRuleID(id);
  };
  layout->addWidget(section_);

  modelToken_ = model_.addObserver([this] { refresh(); });
  // Passes on just the properties that refresh reads; changes to others leave the list alone.
  appToken_ = appModel_.addObserver([this](AppModel::Property property) {
    if (property == AppModel::Property::searchTexts || property == AppModel::Property::viewMode ||
        property == AppModel::Property::selectedRuleID ||
        property == AppModel::Property::currentSection) {
      refresh();
    }
  });
  refresh();
}

// Both callbacks capture this, and the app model lives on after the view, so a callback left
// behind would run on a destroyed object.
RulesView::~RulesView() {
  model_.removeObserver(modelToken_);
  appModel_.removeObserver(appToken_);
}

void RulesView::refresh() {
  // The search text is the rules section's own, whichever section shows now.
  const std::string search =
      appModel_.currentSection() == AppSection::rules ? appModel_.searchText() : lastSearch_;
  // With "python" typed here, a refresh while another section shows still filters by "python".
  lastSearch_ = search;
  std::vector<std::string> ids;
  std::vector<std::string> kept;
  std::map<std::string, RulesListModel::Item> shown;
  for (const auto& rule : model_.visibleRules(search)) {
    auto item = RulesListModel::item(rule);
    ids.push_back(item.id);
    // shown_ still holds the items of the previous refresh here, which is what makes the
    // comparison possible.
    const auto before = shown_.find(item.id);
    // A rule switched on or off gets a new row and card.
    if (before != shown_.end() && before->second.isActive == item.isActive) kept.push_back(item.id);
    shown.emplace(item.id, std::move(item));
  }
  // Replaced before setItems, because makeRow and makeCard read shown_ to build what the section
  // asks for.
  shown_ = std::move(shown);
  const RulesListModel::EmptyState empty = model_.emptyState(search);
  section_->setEmptyState(QString::fromStdString(empty.title), std::string(empty.symbol),
                          QString::fromStdString(empty.description));
  // Leaving an id out for one pass makes the section drop its widgets. With a, b and c listed and
  // b just switched off, kept is a and c; the second call brings b back with a new row.
  if (kept.size() != ids.size()) section_->setItems(kept);
  section_->setItems(ids);
  section_->setViewMode(appModel_.viewMode());
  section_->setSelection(appModel_.selectedRuleID());
}

QMenu* RulesView::makeMenu(const std::string& id, QWidget* parent) {
  auto* menu = new QMenu(parent);
  menu->setObjectName(QStringLiteral("ruleMenu"));
  QPointer<RulesView> self(this);
  auto* remove = menu->addAction(Symbols::icon(RulesListModel::deleteSymbol, ColorRole::red),
                                 qText(RulesListModel::deleteTitle));
  remove->setObjectName(QStringLiteral("deleteRule"));
  // The id is captured by value, as the menu stays open after this call has returned.
  connect(remove, &QAction::triggered, this, [self, id] {
    if (self) self->model_.deleteRule(id);
  });
  return menu;
}

void RulesView::openMenu(const std::string& id, QWidget* over, const QPoint& globalPosition) {
  QMenu* menu = makeMenu(id, over);
  // popup returns at once, so the menu has to delete itself when it closes.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(globalPosition);
}

// Gives null for an id that is not in shown_. The callbacks carry the id rather than the item,
// since the next refresh replaces shown_.
QWidget* RulesView::makeRow(const std::string& id) {
  const auto found = shown_.find(id);
  if (found == shown_.end()) return nullptr;
  return new RuleRow(
      found->second, [this, id] { appModel_.setSelectedRuleID(id); },
      [this, id](bool on) { model_.setActive(id, on); },
      [this, id](QWidget* over, const QPoint& at) { openMenu(id, over, at); });
}

QWidget* RulesView::makeCard(const std::string& id, bool selected, std::function<void()> select) {
  const auto found = shown_.find(id);
  if (found == shown_.end()) return nullptr;
  return new RuleCard(
      found->second, selected, std::move(select), [this, id](bool on) { model_.setActive(id, on); },
      [this, id](QWidget* over, const QPoint& at) { openMenu(id, over, at); });
}

}  // namespace varno
