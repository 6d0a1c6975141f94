/*
 * Drives the skills shelf: it filters the library by the search text, has the stack store group
 * the result into stacks and single skills, and routes selection, menus and edits to the object
 * that owns the data. The model itself holds little more than the open stack's id, the pending
 * name sheet and the state of the background refresh. Changes in the app, library, catalog or
 * stacks arrive through four subscriptions and are passed on as one notification. A refresh starts
 * at the first appear and again whenever the library's titles change after that.
 */
#include "ViewModels/Skills/SkillsShelfModel.hpp"

#include "QuorlMCPStore/Ranking/IndexableTool.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"
#include "ViewModels/Skills/StackCellModel.hpp"

namespace varno {

SkillsShelfModel::SkillsShelfModel(AppModel& app, AgentSkillManager& library, SkillCatalog& catalog,
                                   SkillStackStore& stacks, std::string service)
    : app_(app),
      library_(library),
      catalog_(catalog),
      stacks_(stacks),
      service_(std::move(service)),
      self_(std::make_shared<SkillsShelfModel*>(this)) {
  appToken_ = app_.addObserver([this](AppModel::Property property) {
    switch (property) {
      case AppModel::Property::currentSection:
        // Each visit starts on the shelf, as a screen made anew would.
        if (app_.currentSection() != AppSection::skills) focusedStackID_.reset();
        changed();
        break;
      case AppModel::Property::searchTexts:
      case AppModel::Property::viewMode:
      case AppModel::Property::selectedSkillID:
        changed();
        break;
      default:
        break;
    }
  });
  libraryToken_ = library_.addObserver([this] { libraryChanged(); });
  catalogToken_ = catalog_.addObserver([this] { changed(); });
  stacksToken_ = stacks_.addObserver([this] { changed(); });
}

// Each callback captures this, so all four must be removed before the model goes away.
SkillsShelfModel::~SkillsShelfModel() {
  app_.removeObserver(appToken_);
  library_.removeObserver(libraryToken_);
  catalog_.removeObserver(catalogToken_);
  stacks_.removeObserver(stacksToken_);
}

void SkillsShelfModel::appear() {
  // Later appearances do nothing; from then on libraryChanged decides when to refresh.
  if (appeared_) return;
  appeared_ = true;
  startRefresh();
}

std::vector<std::string> SkillsShelfModel::titles() const {
  std::vector<std::string> titles;
  for (const auto& skill : library_.skills()) titles.push_back(skill.title);
  return titles;
}

void SkillsShelfModel::libraryChanged() {
  // Compares titles in library order, so an added, removed, renamed or reordered skill starts a
  // refresh, while a change of text or activation only redraws. Before the first appear nothing is
  // fetched.
  if (appeared_ && titles() != refreshedTitles_) startRefresh();
  changed();
}

void SkillsShelfModel::startRefresh() {
  // Numbers the refresh so that a newer one supersedes it. If run 1 is waiting when run 2 starts,
  // run 1's callbacks see 2 and return, and refreshing_ stays true until run 2 is done.
  const std::uint64_t run = ++run_;
  refreshing_ = true;
  // Recorded before the work begins, so library notices with the same titles do not restart it.
  refreshedTitles_ = titles();
  const std::weak_ptr<SkillsShelfModel*> weak = self_;
  // The catalog first (its origins decide the repositories' stacks), then the descriptions of
  // the stacks over the whole library, not only the visible skills.
  catalog_.refresh(library_.skills(), [weak, run] {
    const auto self = weak.lock();
    if (!self || (*self)->run_ != run) return;
    SkillsShelfModel& model = **self;
    const auto stacks = model.stacks_.shelf(model.library_.skills()).stacks;
    model.stacks_.refreshDescriptions(stacks, [weak, run] {
      const auto self = weak.lock();
      if (!self || (*self)->run_ != run) return;
      (*self)->refreshing_ = false;
      (*self)->changed();
    });
  });
}

std::vector<AgentSkill> SkillsShelfModel::visibleSkills() const {
  const std::string search = app_.searchText(AppSection::skills);
  // Blank text means no filter. Otherwise the needle keeps its outer spaces: "git " does not match
  // the title "Git".
  if (trimSpacesAndTabs(search).empty()) return library_.skills();
  const std::string needle = unicodeLowercase(search);
  const auto matches = [&](std::string_view text) {
    return unicodeLowercase(text).find(needle) != std::string::npos;
  };
  std::vector<AgentSkill> visible;
  for (const auto& skill : library_.skills()) {
    // Title and description are tried first; the tags are scanned only until one matches.
    bool found = matches(skill.title) || matches(skill.description);
    for (std::size_t tag = 0; !found && tag < skill.tags.size(); ++tag) {
      found = matches(skill.tags[tag]);
    }
    if (found) visible.push_back(skill);
  }
  return visible;
}

std::vector<SkillsShelfModel::Entry> SkillsShelfModel::entries() {
  auto shelf = stacks_.shelf(visibleSkills());
  std::vector<Entry> entries;
  for (auto& stack : shelf.stacks) {
    // The id is built before the stack is moved from. The prefixes keep stacks and skills apart in
    // one list and let setShelfSelection tell which was chosen.
    std::string id = std::string(stackEntryPrefix) + stack.id;
    entries.push_back({std::move(id), std::move(stack), std::nullopt});
  }
  for (auto& skill : shelf.solos) {
    std::string id = std::string(skillEntryPrefix) + skill.id;
    entries.push_back({std::move(id), std::nullopt, std::move(skill)});
  }
  return entries;
}

std::optional<std::string> SkillsShelfModel::shelfSelection() const {
  const auto& selected = app_.selectedSkillID();
  if (!selected) return std::nullopt;
  return std::string(skillEntryPrefix) + *selected;
}

void SkillsShelfModel::setShelfSelection(const std::optional<std::string>& entry) {
  if (!entry) {
    app_.setSelectedSkillID(std::nullopt);
    return;
  }
  const std::string_view text = *entry;
  // Choosing a stack opens it and leaves the selected skill as it was. Text with neither prefix is
  // ignored.
  if (text.starts_with(stackEntryPrefix)) {
    openStack(std::string(text.substr(stackEntryPrefix.size())));
  } else if (text.starts_with(skillEntryPrefix)) {
    const auto rest = text.substr(skillEntryPrefix.size());
    // Anything but a UUID after the prefix is dropped, and the id is put in upper case before it
    // is stored.
    if (isUuidText(rest)) app_.setSelectedSkillID(upperCaseUuid(rest));
  }
}

bool SkillsShelfModel::selectsWhenReached(std::string_view entry) {
  return !entry.starts_with(stackEntryPrefix);
}

void SkillsShelfModel::openStack(const std::string& stackID) {
  if (focusedStackID_ == stackID) return;
  focusedStackID_ = stackID;
  changed();
}

void SkillsShelfModel::closeStack() {
  if (!focusedStackID_) return;
  focusedStackID_.reset();
  changed();
}

std::optional<SkillStack> SkillsShelfModel::focusedStack() {
  if (!focusedStackID_) return std::nullopt;
  // Only the id is remembered; the stack is looked up anew among the visible skills, so the search
  // also applies inside an open stack.
  return stacks_.stack(*focusedStackID_, visibleSkills());
}

SkillsShelfModel::StackHeader SkillsShelfModel::header(const SkillStack& stack) {
  const auto cell = StackCellModel::of(stack);
  StackHeader header;
  header.name = stack.name;
  header.iconURL = stack.iconURL;
  header.countText = cell.countText;
  // The id line is for stacks that were not made by hand, the menu for those that were.
  if (!stack.isManual) header.idLine = stack.id;
  if (stack.description && !stack.description->empty()) header.description = stack.description;
  header.isOn = cell.isOn;
  header.activeText = cell.activeText;
  header.hasMenu = stack.isManual;
  return header;
}

SkillCardModel SkillsShelfModel::card(const AgentSkill& skill) const {
  return SkillCardModel::of(skill, catalog_, service_);
}

SkillsShelfModel::SkillMenu SkillsShelfModel::menu(const AgentSkill& skill) const {
  SkillMenu menu;
  menu.stacks = stacks_.manualStacks();
  menu.dividerBeforeNewStack = !menu.stacks.empty();
  menu.showsRemoveFromStack = stacks_.resolvedStackID(skill).has_value();
  return menu;
}

void SkillsShelfModel::setSkillActive(const AgentSkill& skill, bool active) {
  SkillCardModel::saveActive(library_, skill, active);
}

void SkillsShelfModel::setStackActive(const SkillStack& stack, bool active) {
  stacks_.setActive(active, stack);
}

void SkillsShelfModel::addToStack(const AgentSkill& skill, const std::string& stackID) {
  stacks_.assign(skill, stackID);
}

void SkillsShelfModel::newStack(const AgentSkill& skill) {
  // Only asks for the sheet; no stack is created until applyNameSheet runs.
  nameSheet_ = StackNameSheetModel::CreateAssign{skill};
  changed();
}

void SkillsShelfModel::removeFromStack(const AgentSkill& skill) { stacks_.removeFromStack(skill); }

void SkillsShelfModel::deleteSkill(const AgentSkill& skill) {
  // The selection is cleared before the library drops the skill, so it does not point at a deleted
  // one.
  if (app_.selectedSkillID() == skill.id) app_.setSelectedSkillID(std::nullopt);
  library_.deleteSkill(skill.id);
}

void SkillsShelfModel::rename(const SkillStack& stack) {
  if (!stack.isManual) return;
  nameSheet_ =
      StackNameSheetModel::Rename{stack.id, stack.name, stacks_.description(stack.id).value_or("")};
  changed();
}

void SkillsShelfModel::ungroup(const SkillStack& stack) {
  if (!stack.isManual) return;
  stacks_.deleteStack(stack.id);
  focusedStackID_.reset();
  changed();
}

void SkillsShelfModel::applyNameSheet(const StackNameSheetModel::Request& request,
                                      const std::string& name, const std::string& description) {
  // Leaves the sheet's request in place; nameSheetDismissed clears it.
  StackNameSheetModel::apply(stacks_, request, name, description);
}

void SkillsShelfModel::nameSheetDismissed() {
  if (!nameSheet_) return;
  nameSheet_.reset();
  changed();
}

}  // namespace varno
