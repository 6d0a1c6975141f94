#include "ViewModels/Skills/SkillInspectorModel.hpp"

#include "Managers/Skills/AgentSkillManager.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno {

SkillInspectorModel::SkillInspectorModel(AgentSkillManager& library, SkillCatalog& catalog,
                                         Dispatcher& dispatcher, FetchDetail fetchDetail,
                                         std::function<void()> onDelete)
    : library_(library),
      catalog_(catalog),
      fetchDetail_(std::move(fetchDetail)),
      onDelete_(std::move(onDelete)),
      background_(dispatcher) {
  libraryToken_ = library_.addObserver([this] { libraryChanged(); });
  catalogToken_ = catalog_.addObserver([this] { changed(); });
}

SkillInspectorModel::~SkillInspectorModel() {
  library_.removeObserver(libraryToken_);
  catalog_.removeObserver(catalogToken_);
}

void SkillInspectorModel::show(const AgentSkill& skill) {
  const bool switched = skill_ && skill_->id != skill.id;
  if (loadedSkillID_ != skill.id) {
    skill_ = skill;
    draftContent_ = skill.content;
    isActive_ = skill.isActive;
    loadedSkillID_ = skill.id;
  } else {
    follow(skill);
  }
  if (switched) editorExpanded_ = false;
  changed();
}

void SkillInspectorModel::follow(const AgentSkill& current) {
  // What the user has not changed shows the file as it is now; what the user changed stays, so
  // a save writes the user's choice and nothing else the draft held.
  if (skill_) {
    if (draftContent_ == skill_->content) draftContent_ = current.content;
    if (isActive_ == skill_->isActive) isActive_ = current.isActive;
  }
  skill_ = current;
}

const AgentSkill* SkillInspectorModel::listed(const std::string& id) const {
  for (const auto& skill : library_.skills()) {
    if (skill.id == id) return &skill;
  }
  return nullptr;
}

void SkillInspectorModel::libraryChanged() {
  // The shown skill republished (a save, an update, a change on disk, its switch in the list):
  // its values follow, and so do the draft and the switch unless the user changed them. A skill
  // no longer listed keeps its last values until the column stops showing it.
  if (skill_) {
    if (const auto* current = listed(skill_->id)) follow(*current);
  }
  changed();
}

std::string SkillInspectorModel::tokensText() const {
  return std::to_string(skill_ ? skill_->estimatedTokens : 0) + " tok in prompt";
}

void SkillInspectorModel::setActive(bool active) {
  if (active == isActive_) return;
  isActive_ = active;
  changed();
}

void SkillInspectorModel::setDraftContent(std::string text) {
  if (text == draftContent_) return;
  draftContent_ = std::move(text);
  changed();
}

void SkillInspectorModel::setEditorExpanded(bool expanded) {
  if (expanded == editorExpanded_) return;
  editorExpanded_ = expanded;
  changed();
}

bool SkillInspectorModel::isSaveEnabled() const {
  return skill_ && (draftContent_ != skill_->content || isActive_ != skill_->isActive);
}

void SkillInspectorModel::save() {
  if (!skill_) return;
  if (draftContent_ == skill_->content) {
    // Only the switch moved: the file keeps its header as written.
    if (isActive_ != skill_->isActive) library_.setSkillActive(*skill_, isActive_);
    return;
  }
  AgentSkill edited = *skill_;
  edited.content = draftContent_;
  edited.isActive = isActive_;
  library_.saveSkill(edited);
}

bool SkillInspectorModel::showsUpdate() const {
  if (!skill_) return false;
  const auto entry = catalog_.meta(*skill_);
  return entry && entry->hasUpdate();
}

void SkillInspectorModel::updateFromSource() {
  if (!skill_ || isUpdating()) return;
  const auto entry = catalog_.meta(*skill_);
  if (!entry) return;
  const auto source = SkillListing::ownerAndRepo(entry->owner + "/" + entry->repo);
  if (!source) return;
  SkillListing listing{entry->owner + "/" + entry->repo + "/" + entry->skillId,
                       source->first,
                       source->second,
                       entry->skillId,
                       skill_->title,
                       0};
  const std::string skillID = skill_->id;
  updating_.insert(skillID);
  changed();
  background_.run(
      [fetch = fetchDetail_, listing = std::move(listing)]() -> std::optional<SkillDetail> {
        return fetch ? fetch(listing) : std::nullopt;
      },
      [this, skillID, entry = *entry](std::optional<SkillDetail> detail) {
        finishUpdate(skillID, entry, detail);
      });
}

void SkillInspectorModel::finishUpdate(const std::string& skillID,
                                       const SkillCatalog::SkillMeta& entry,
                                       const std::optional<SkillDetail>& detail) {
  updating_.erase(skillID);
  // A file without instructions would wipe the skill's text: like a failed fetch, it changes
  // nothing. So does a skill deleted meanwhile, which the write would bring back.
  const AgentSkill* current = listed(skillID);
  if (!detail || trimWhitespaceAndNewlines(detail->instructions).empty() || !current) {
    changed();
    return;
  }
  // The skill as it stands now, so an activation or tag change made meanwhile is not undone.
  AgentSkill updated = *current;
  // The whole file, so the author's current description comes along.
  updated.content = detail->fileText();
  library_.saveSkill(updated);
  // The key comes from the file name, which the write kept.
  catalog_.recordInstall(updated, entry.owner, entry.repo, entry.skillId, detail->instructions);
  if (loadedSkillID_ == skillID) draftContent_ = detail->instructions;
  changed();
}

void SkillInspectorModel::deleteSkill() {
  if (onDelete_) onDelete_();
}

}  // namespace varno
