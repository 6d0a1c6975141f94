/*
 * Installs a chosen part of one skill group into the library. The selection is a set of listing
 * ids, seeded with the skills not yet installed and filtered against the library again by
 * selectedInstallable before it is shown as a count or installed. installSelected fixes the
 * targets and fetches their details through work_; finishInstall then writes the skills, records
 * them in the catalog and sets the progress text. installing_ stays set from the request to the
 * end of the writing, so a second installation cannot start in between.
 */
#include "ViewModels/Discover/SkillGroupInstallModel.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "Managers/Skills/AgentSkillManager.hpp"
#include "Managers/Skills/SkillCatalog.hpp"
#include "Managers/Support/CountedNoun.hpp"
#include "Models/SkillFrontmatter.hpp"
#include "Models/TokenEstimator.hpp"
#include "QuorlMCPStore/Ranking/IndexableTool.hpp"
#include "ViewModels/Discover/DiscoverItemTexts.hpp"

namespace varno {

namespace SkillDiscoverBadgeText {

// Counts under 1000 are shown exactly, thousands without decimals and millions with one: 12345
// gives "12k" and 3400000 gives "3.4m".
std::string installs(std::int64_t count) {
  if (count < 1000) return std::to_string(count);
  char text[64];
  if (count < 1000000) {
    std::snprintf(text, sizeof text, "%.0fk", static_cast<double>(count) / 1000.0);
  } else {
    std::snprintf(text, sizeof text, "%.1fm", static_cast<double>(count) / 1000000.0);
  }
  return text;
}

}  // namespace SkillDiscoverBadgeText

// work_ takes the dispatcher from the member services_, because the parameter has been moved from
// by then.
SkillGroupInstallModel::SkillGroupInstallModel(Services services, SkillGroup group)
    : services_(std::move(services)), group_(std::move(group)), work_(services_.dispatcher) {
  libraryToken_ = services_.library.addObserver([this] { changed(); });
  seedSelection();
}

SkillGroupInstallModel::~SkillGroupInstallModel() {
  services_.library.removeObserver(libraryToken_);
}

// An identical group returns early, so setting it again keeps the user's ticks and the progress
// text. A group with the same id but changed content is seeded afresh.
void SkillGroupInstallModel::setGroup(SkillGroup group) {
  if (group.id == group_.id && group == group_) return;
  group_ = std::move(group);
  seedSelection();
}

bool SkillGroupInstallModel::isInstalled(const SkillListing& listing) const {
  const auto& skills = services_.library.skills();
  return std::any_of(skills.begin(), skills.end(),
                     [&](const AgentSkill& skill) { return skill.title == listing.name; });
}

std::vector<SkillListing> SkillGroupInstallModel::installableSkills() const {
  std::vector<SkillListing> result;
  for (const auto& listing : group_.skills) {
    if (!isInstalled(listing)) result.push_back(listing);
  }
  return result;
}

// Checks the library again because selected_ can still hold the id of a skill that was installed
// elsewhere after it was ticked. The result follows the group's order, not the set's.
std::vector<SkillListing> SkillGroupInstallModel::selectedInstallable() const {
  std::vector<SkillListing> result;
  for (const auto& listing : installableSkills()) {
    if (selected_.contains(listing.id)) result.push_back(listing);
  }
  return result;
}

bool SkillGroupInstallModel::canSelectAll() const {
  return selected_.size() != installableSkills().size();
}

std::string SkillGroupInstallModel::selectedText() const {
  return std::to_string(selectedInstallable().size()) + " selected";
}

std::string SkillGroupInstallModel::installsText(const SkillListing& listing) {
  return SkillDiscoverBadgeText::installs(listing.installs) + " installs";
}

std::string SkillGroupInstallModel::installButtonTitle() const {
  if (installing_) return "Installing\u2026";
  const auto count = selectedInstallable().size();
  if (count == 0) return "Install";
  return "Install " + std::to_string(count);
}

std::optional<std::string> SkillGroupInstallModel::avatarURL() const {
  return DiscoverItemTexts::ownerAvatarURL(services_.webRoot, group_.owner);
}

std::optional<std::string> SkillGroupInstallModel::sourceURL() const {
  return DiscoverItemTexts::repositoryPageURL(services_.webRoot, group_.owner, group_.repo);
}

// Needs group_ to be set already. It also drops the progress text, which belongs to an
// installation from the earlier group.
void SkillGroupInstallModel::seedSelection() {
  selected_.clear();
  for (const auto& listing : installableSkills()) selected_.insert(listing.id);
  progressText_.reset();
  changed();
}

void SkillGroupInstallModel::selectAll() {
  for (const auto& listing : installableSkills()) selected_.insert(listing.id);
  changed();
}

void SkillGroupInstallModel::selectNone() {
  selected_.clear();
  changed();
}

void SkillGroupInstallModel::toggle(const std::string& id) {
  const auto listing = std::find_if(group_.skills.begin(), group_.skills.end(),
                                    [&](const SkillListing& item) { return item.id == id; });
  // An id outside the group, or one already installed, is ignored, so toggling cannot add
  // something that could not be installed.
  if (listing == group_.skills.end() || isInstalled(*listing)) return;
  // erase returns the number removed: 0 means the id was not selected, so it is added.
  if (!selected_.erase(id)) selected_.insert(id);
  changed();
}

void SkillGroupInstallModel::installSelected() {
  const auto targets = selectedInstallable();
  if (targets.empty() || installing_) return;
  installing_ = true;
  progressText_ = "Installing " + countedNoun(targets.size(), "skill") + "\u2026";
  changed();
  std::vector<std::string> ids;
  // Details are requested and returned by skillId, while the selection is keyed by the listing's
  // id; the two must not be swapped.
  for (const auto& target : targets) ids.push_back(target.skillId);
  work_.run(
      [fetch = services_.fetchDetails, owner = group_.owner, repo = group_.repo, ids] {
        // Without a fetch function the map is empty and each target counts as unresolved.
        return fetch ? fetch(owner, repo, ids) : std::map<std::string, SkillDetail>{};
      },
      [this, group = group_, targets](std::map<std::string, SkillDetail> details) {
        finishInstall(group, targets, details);
      });
}

void SkillGroupInstallModel::finishInstall(const SkillGroup& group,
                                           const std::vector<SkillListing>& targets,
                                           const std::map<std::string, SkillDetail>& details) {
  auto& library = services_.library;
  std::error_code ignored;
  std::filesystem::create_directories(library.skillsDirectory(), ignored);
  std::size_t installed = 0;
  for (const auto& target : targets) {
    const auto found = details.find(target.skillId);
    // A skill without details is skipped and the others still go in; the final text reports the
    // difference.
    if (found == details.end()) continue;
    const SkillDetail& detail = found->second;
    AgentSkill skill;
    skill.id = makeUuidText();
    skill.title = detail.name.empty() ? target.name : detail.name;
    skill.description = detail.description;
    skill.isActive = true;
    skill.tags = {std::string(installedTag)};
    // The whole file, so the library's copy keeps the author's description and tags: the line
    // clients read to decide when to load the skill.
    skill.content = detail.fileText();
    // The installed tag comes first, then the file's own tags in their order, each added once:
    // tags a, b, a in the file add only a and b. A file without tags adds none.
    for (auto& tag :
         SkillFrontmatter::parse(skill.content).tags.value_or(std::vector<std::string>())) {
      if (std::find(skill.tags.begin(), skill.tags.end(), tag) == skill.tags.end()) {
        skill.tags.push_back(std::move(tag));
      }
    }
    // Estimated from the instructions alone, although content holds the whole file.
    skill.estimatedTokens = TokenEstimator::estimate(detail.instructions, false);
    // A free name of its own, so a library skill whose title gives the same file name, or an
    // earlier skill of this installation, is never written over.
    skill.fileURL = library.skillsDirectory() / (library.dedupedSkillStem(skill.title) + ".md");
    // Saved inside the loop, before the next skill asks for its file name, so that the name check
    // can take this one into account.
    library.saveSkill(skill);
    services_.catalog.recordInstall(skill, group.owner, group.repo, target.skillId,
                                    detail.instructions);
    ++installed;
  }
  installing_ = false;
  if (installed == targets.size()) {
    progressText_ = "Installed " + countedNoun(installed, "skill") + ".";
  } else {
    // With three targets and details for two, this reads "Installed 2 of 3 — 1 had no resolvable
    // SKILL.md."
    progressText_ = "Installed " + std::to_string(installed) + " of " +
                    std::to_string(targets.size()) + " \u2014 " +
                    std::to_string(targets.size() - installed) + " had no resolvable SKILL.md.";
  }
  for (const auto& target : targets) {
    // Only skills whose details arrived leave the selection; the others stay ticked and can be
    // tried again.
    if (details.contains(target.skillId)) selected_.erase(target.id);
  }
  changed();
}

}  // namespace varno
