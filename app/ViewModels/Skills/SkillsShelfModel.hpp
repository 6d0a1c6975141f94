#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Managers/Skills/AgentSkillManager.hpp"
#include "Managers/Skills/SkillCatalog.hpp"
#include "Managers/Skills/SkillStackStore.hpp"
#include "Managers/Support/ObserverList.hpp"
#include "ViewModels/Shell/AppModel.hpp"
#include "ViewModels/Skills/SkillCardModel.hpp"
#include "ViewModels/Skills/StackNameSheetModel.hpp"

namespace varno {

// The skills section: the library as a shelf of stacks (the user's own, and two or more skills
// from one repository) followed by the skills that stand alone, narrowed by the section's search
// text; one stack opened on its own; the skill menu (file into a stack, new stack, take out of
// its stack, delete) and the stack name sheet. It keeps only which stack is open and which name
// sheet is up; everything else is read from the library, the catalog and the stack store at
// every call, and every change goes through them. While shown it refreshes the catalog's update
// checks and then the repositories' descriptions, once at first and again whenever the skill
// titles change; a newer run replaces an older one. Main thread only.
class SkillsShelfModel {
 public:
  static constexpr std::string_view emptyTitle = "No Skills";
  static constexpr std::string_view emptySymbol = "lightbulb";
  static constexpr std::string_view emptyDescription =
      "Skills are on-demand instruction packs an agent loads by name. Add one from Discover "
      "\u2192 Skills, or drop a skill folder into ~/.agent/skills/.";
  static constexpr std::string_view stackEmptyTitle = "Empty Stack";
  static constexpr std::string_view stackEmptySymbol = "square.stack.3d.up";
  static constexpr int gridMin = 260;
  static constexpr int gridMax = 380;
  static constexpr std::string_view backTitle = "All Skills";
  static constexpr std::string_view backSymbol = "chevron.backward";
  static constexpr std::string_view addToStackTitle = "Add to Stack";
  static constexpr std::string_view newStackTitle = "New Stack\u2026";
  static constexpr std::string_view removeFromStackTitle = "Remove from Stack";
  static constexpr std::string_view deleteTitle = "Delete";
  static constexpr std::string_view deleteSymbol = "trash";
  static constexpr std::string_view stackMenuSymbol = "ellipsis.circle";
  static constexpr std::string_view renameTitle = "Rename\u2026";
  static constexpr std::string_view ungroupTitle = "Ungroup";
  static constexpr std::string_view stackEntryPrefix = "stack:";
  static constexpr std::string_view skillEntryPrefix = "skill:";

  // One cell of the shelf: a stack ("stack:<id>") or a skill ("skill:<id>").
  struct Entry {
    std::string id;
    std::optional<SkillStack> stack;
    std::optional<AgentSkill> skill;
  };

  // The context menu of a skill cell.
  struct SkillMenu {
    // "Add to Stack": every stack the user made, also one without members, by name.
    std::vector<SkillStackStore::ManualStack> stacks;
    // A divider before "New Stack…" only when stacks are listed.
    bool dividerBeforeNewStack = false;
    // "Remove from Stack": the skill is in a stack, or would be (a lone repository skill).
    bool showsRemoveFromStack = false;
  };

  // The open stack's header.
  struct StackHeader {
    std::string name;
    std::optional<std::string> iconURL;
    // "<n> skills".
    std::string countText;
    // The "<owner>/<repo>" id of a repository's stack; none for the user's own.
    std::optional<std::string> idLine;
    // The description when not empty.
    std::optional<std::string> description;
    bool isOn = false;
    // "All active", else "<active>/<count> active".
    std::string activeText;
    // The "Rename…" / "Ungroup" menu, only for the user's own stacks.
    bool hasMenu = false;
  };

  // `service` is the skills search service's name, for the update badge's help.
  SkillsShelfModel(AppModel& app, AgentSkillManager& library, SkillCatalog& catalog,
                   SkillStackStore& stacks, std::string service);
  ~SkillsShelfModel();
  SkillsShelfModel(const SkillsShelfModel&) = delete;
  SkillsShelfModel& operator=(const SkillsShelfModel&) = delete;

  // Told after every change of what the section shows.
  ObserverList::Token addObserver(ObserverList::Observer observer) {
    return observers_.add(std::move(observer));
  }
  void removeObserver(ObserverList::Token token) { observers_.remove(token); }

  // The section shows: the first time, the refresh runs.
  void appear();
  // Whether a refresh run is under way (tests and the shots wait on it).
  bool refreshing() const { return refreshing_; }

  // Every skill for a search of only spaces and tabs; else, in library order, those whose
  // lower-cased title, description or one of whose tags contains the lower-cased search as typed.
  std::vector<AgentSkill> visibleSkills() const;
  // The stacks of the visible skills, then the skills standing alone.
  std::vector<Entry> entries();
  bool showsEmptyState() { return entries().empty(); }

  // The shelf's selection: the selected skill's entry; a stack entry never shows as selected.
  std::optional<std::string> shelfSelection() const;
  // None clears the selected skill; "stack:<id>" opens that stack and keeps the selected skill;
  // "skill:<UUID>" selects that skill; anything else changes nothing.
  void setShelfSelection(const std::optional<std::string>& entry);
  // Whether the arrow keys select an entry they reach: a skill, yes; a stack only takes the keys,
  // so moving along the shelf never opens one (Space or Return does).
  static bool selectsWhenReached(std::string_view entry);

  // The open stack's id, kept while the stack is not on the shelf, so it comes back as soon as
  // it holds visible skills again.
  const std::optional<std::string>& focusedStackID() const { return focusedStackID_; }
  void openStack(const std::string& stackID);
  // "All Skills".
  void closeStack();
  // The open stack as built from the visible skills, when it is there to show.
  std::optional<SkillStack> focusedStack();
  static StackHeader header(const SkillStack& stack);

  SkillCardModel card(const AgentSkill& skill) const;
  SkillMenu menu(const AgentSkill& skill) const;

  // The skill's switch: rewrites its file with the flag.
  void setSkillActive(const AgentSkill& skill, bool active);
  // A stack's switch: every library skill that shares a member's title.
  void setStackActive(const SkillStack& stack, bool active);
  void addToStack(const AgentSkill& skill, const std::string& stackID);
  // Raises the name sheet to make a stack for the skill.
  void newStack(const AgentSkill& skill);
  void removeFromStack(const AgentSkill& skill);
  // Clears the selection first when it is this skill, then moves the skill to the trash.
  void deleteSkill(const AgentSkill& skill);
  // Raises the name sheet for the user's own stack.
  void rename(const SkillStack& stack);
  // Dissolves the user's own stack (its skills go back to their repositories' stacks or stand
  // alone) and goes back to the shelf.
  void ungroup(const SkillStack& stack);

  // The name sheet that is up.
  const std::optional<StackNameSheetModel::Request>& nameSheet() const { return nameSheet_; }
  // The sheet's submission, written to the stack store.
  void applyNameSheet(const StackNameSheetModel::Request& request, const std::string& name,
                      const std::string& description);
  // The sheet closed, however.
  void nameSheetDismissed();

 private:
  std::vector<std::string> titles() const;
  void libraryChanged();
  void startRefresh();
  void changed() { observers_.notify(); }

  AppModel& app_;
  AgentSkillManager& library_;
  SkillCatalog& catalog_;
  SkillStackStore& stacks_;
  std::string service_;
  std::optional<std::string> focusedStackID_;
  std::optional<StackNameSheetModel::Request> nameSheet_;
  bool appeared_ = false;
  bool refreshing_ = false;
  // Which run is the current one; the steps of an older run stop at the next one.
  std::uint64_t run_ = 0;
  std::vector<std::string> refreshedTitles_;
  // Dropped with the model, so that a run's late steps find it gone.
  std::shared_ptr<SkillsShelfModel*> self_;
  AppModel::Token appToken_ = 0;
  ObserverList::Token libraryToken_ = 0;
  ObserverList::Token catalogToken_ = 0;
  ObserverList::Token stacksToken_ = 0;
  ObserverList observers_;
};

}  // namespace varno
