#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Managers/Skills/SkillCatalog.hpp"
#include "Managers/Support/BackgroundWork.hpp"
#include "Managers/Support/ObserverList.hpp"
#include "Models/AgentSkill.hpp"
#include "VarnoControlPlane/Dispatcher.hpp"

namespace varno {

class AgentSkillManager;

// The inspector column of the selected library skill: title, description, token estimate, the
// "Active" switch and the tags; a draft of the skill's whole file in the markdown editor, saved
// together with the switch; "Delete"; and "Update" while the skill's source repository holds
// other instructions than the installed ones.
//
// One model serves every skill the column shows in turn: the draft and the switch belong to the
// skill they were loaded from (`loadedSkillID`), so a reload of that skill keeps an edit in
// progress, an unedited draft or switch follows the reloaded file, and only another skill
// replaces them. An update fetches on a worker thread and applies
// its result on the main thread; it writes the skill it was started for, and its text goes into
// the draft only while the inspector still shows that skill. Main thread only.
class SkillInspectorModel {
 public:
  // The skill's SKILL.md from its repository, or nullopt; blocking, runs on a worker thread.
  using FetchDetail = SkillCatalog::FetchDetail;

  static constexpr std::string_view tokensSymbol = "number";
  static constexpr std::string_view activeTitle = "Active";
  static constexpr std::string_view tagsHeader = "Tags";
  static constexpr std::string_view editorTitle = "Markdown";
  static constexpr int editorCollapsedHeight = 200;
  static constexpr std::string_view deleteTitle = "Delete";
  static constexpr std::string_view deleteSymbol = "trash";
  static constexpr std::string_view updateSymbol = "arrow.up.circle";
  static constexpr std::string_view saveTitle = "Save";
  static constexpr std::string_view saveSymbol = "checkmark";

  // `onDelete` is the main window's delete (it clears the selection, then deletes the skill).
  SkillInspectorModel(AgentSkillManager& library, SkillCatalog& catalog, Dispatcher& dispatcher,
                      FetchDetail fetchDetail, std::function<void()> onDelete);
  ~SkillInspectorModel();
  SkillInspectorModel(const SkillInspectorModel&) = delete;
  SkillInspectorModel& operator=(const SkillInspectorModel&) = delete;

  // Told after every change of its own state, of the library or of the catalog.
  ObserverList::Token addObserver(ObserverList::Observer observer) {
    return observers_.add(std::move(observer));
  }
  void removeObserver(ObserverList::Token token) { observers_.remove(token); }

  // Shows `skill`. The first skill, or a skill with another id, loads its text and activation
  // into the draft and the switch; another id also collapses the editor. Later reloads of the
  // shown skill are followed from the library without a call.
  void show(const AgentSkill& skill);
  const std::optional<AgentSkill>& skill() const { return skill_; }
  const std::optional<std::string>& loadedSkillID() const { return loadedSkillID_; }

  // Details.
  std::string title() const { return skill_ ? skill_->title : std::string(); }
  bool showsDescription() const { return skill_ && !skill_->description.empty(); }
  std::string description() const { return skill_ ? skill_->description : std::string(); }
  // "<n> tok in prompt".
  std::string tokensText() const;
  std::vector<std::string> tags() const {
    return skill_ ? skill_->tags : std::vector<std::string>{};
  }
  bool showsTags() const { return skill_ && !skill_->tags.empty(); }

  // The switch; saved together with the draft, never on its own.
  bool isActive() const { return isActive_; }
  void setActive(bool active);

  const std::string& draftContent() const { return draftContent_; }
  void setDraftContent(std::string text);

  // While expanded only the editor shows, and the content does not scroll.
  bool editorExpanded() const { return editorExpanded_; }
  void setEditorExpanded(bool expanded);
  bool showsDetails() const { return !editorExpanded_; }
  bool scrollsContent() const { return !editorExpanded_; }

  // Enabled while the draft or the switch differs from the shown skill as last loaded.
  bool isSaveEnabled() const;
  // Writes the shown skill with the draft and the switch; the library reloads. The draft, the
  // switch and loadedSkillID stay.
  void save();

  // Whether the catalog's last check found other instructions in the skill's repository.
  bool showsUpdate() const;
  // Whether an update of the shown skill is under way.
  bool isUpdating() const { return skill_ && updating_.count(skill_->id) > 0; }
  std::string_view updateTitle() const { return isUpdating() ? "Updating\u2026" : "Update"; }
  bool updateEnabled() const { return !isUpdating(); }
  // Fetches the skill's SKILL.md from its repository; with instructions, writes them as the
  // skill's text, records both digests in the catalog and, while the skill still shows, puts
  // them in the draft. A failed or empty fetch, or a skill gone meanwhile, changes nothing. An
  // entry without owner or repository does nothing.
  void updateFromSource();

  void deleteSkill();

  // Blocks until every fetch started so far has handed its outcome to the dispatcher.
  void waitForWork() { background_.waitForWorkers(); }

 private:
  void libraryChanged();
  // Takes the shown skill's newest values into skill_, and into the draft and the switch where
  // they still hold what the skill held.
  void follow(const AgentSkill& current);
  void finishUpdate(const std::string& skillID, const SkillCatalog::SkillMeta& entry,
                    const std::optional<SkillDetail>& detail);
  const AgentSkill* listed(const std::string& id) const;
  void changed() { observers_.notify(); }

  AgentSkillManager& library_;
  SkillCatalog& catalog_;
  FetchDetail fetchDetail_;
  std::function<void()> onDelete_;
  std::optional<AgentSkill> skill_;
  std::string draftContent_;
  bool isActive_ = true;
  std::optional<std::string> loadedSkillID_;
  bool editorExpanded_ = false;
  // The ids of the skills whose update is under way; "Updating…" belongs to each of them.
  std::set<std::string> updating_;
  ObserverList::Token libraryToken_;
  ObserverList::Token catalogToken_;
  ObserverList observers_;
  // Last, so its workers are joined before anything they report to goes away.
  BackgroundWork background_;
};

}  // namespace varno
