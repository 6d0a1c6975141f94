/*
 * Builds the rows of the sync sheet from the injector's latest known target states and this
 * model's own choices, and drives linking and removal from them. Each call to rows() computes
 * everything anew, so a view has to ask again after a notification. An action passes through
 * requestSync, confirm or remove, marks its target as working, and ends in finish once the
 * injector hands back an outcome. The working target is shared by all rows: while it is set, no
 * other action starts and their buttons are disabled.
 */
#include "ViewModels/Skills/SkillsSyncModel.hpp"

#include <algorithm>

#include "Managers/Support/CountedNoun.hpp"
#include "Support/HomePath.hpp"

namespace varno {
namespace {

// "s" unless the count is exactly 1.
std::string_view skillsSyncPlural(long count) { return count == 1 ? "" : "s"; }

// True when at least one action would create or renew a link. Entries already linked, kept by a
// client or in conflict do not count, so a plan of two linked skills and one conflict gives false,
// as does an empty plan.
bool skillsSyncAnyToLink(const std::vector<SkillAction>& plan) {
  return std::any_of(plan.begin(), plan.end(), [](const SkillAction& action) {
    return action.kind == SkillActionKind::link || action.kind == SkillActionKind::relink;
  });
}

}  // namespace

// Both callbacks use observers_, which is declared after the tokens and so is not yet built while
// the two registrations run. The new look is therefore requested in the body, when every member
// exists and its changes can be passed on.
SkillsSyncModel::SkillsSyncModel(SkillsInjector& injector, AgentSkillManager& skills)
    : injector_(injector),
      skills_(skills),
      injectorToken_(injector.addObserver([this] { observers_.notify(); })),
      skillsToken_(skills.addObserver([this] { observers_.notify(); })) {
  // The clients' folders may have changed since the last look: the sheet shows them as they are.
  injector_.refreshStates();
}

// The registered callbacks hold a bare pointer to this model, so both must be taken out before it
// goes. The injector and the library are held by reference and have to outlive it. Callbacks of an
// action still running are covered by alive_ instead.
SkillsSyncModel::~SkillsSyncModel() {
  injector_.removeObserver(injectorToken_);
  skills_.removeObserver(skillsToken_);
}

int SkillsSyncModel::activeSkillCount() const {
  const auto& skills = skills_.skills();
  return static_cast<int>(std::count_if(skills.begin(), skills.end(),
                                        [](const AgentSkill& skill) { return skill.isActive; }));
}

std::string SkillsSyncModel::headerCaption() const {
  return countedNoun(activeSkillCount(), "active skill") +
         " linked live via symlinks (edits propagate automatically).";
}

std::vector<SkillsSyncModel::Row> SkillsSyncModel::rows() const {
  std::vector<Row> rows;
  const auto& targets = injector_.targets();
  for (std::size_t index = 0; index < targets.size(); ++index) {
    rows.push_back(row(targets[index], index + 1 == targets.size()));
  }
  return rows;
}

// The pointer leads into the injector's own map, so use it within the current call and do not keep
// it across a new look. An id without a known state gives null and adds nothing to the map.
const SkillsSyncModel::TargetState* SkillsSyncModel::stateOf(const std::string& id) const {
  const auto& states = injector_.knownStates();
  const auto found = states.find(id);
  return found == states.end() ? nullptr : &found->second;
}

// Fills the fields that do not depend on the injector's state first, then adds a badge and
// controls by status and mode. A target without a known state returns early, with its last result
// and progress but no buttons.
SkillsSyncModel::Row SkillsSyncModel::row(const SkillTarget& target, bool isLast) const {
  Row row;
  row.id = target.id;
  row.displayName = target.displayName;
  row.symbol = target.symbol;
  row.mode = target.mode;
  row.path = tildePath(target.skillsDir);
  row.isLast = isLast;
  if (const auto found = results_.find(target.id); found != results_.end()) {
    row.result = found->second;
  }
  // An empty optional equals no id, so no row shows progress while nothing runs.
  if (workingTarget_ == target.id) {
    row.progress = std::string(workingAction_ == ButtonAction::remove ? removingText : linkingText);
  }
  const TargetState* state = stateOf(target.id);
  if (!state) {
    row.isChecking = true;
    row.badge = {std::string(checkingLabel), SkillsTint::secondary};
    return row;
  }
  row.status = state->status;
  row.badge = statusBadge(row.status);
  // A missing client is handled before the modes are told apart, so the two control builders are
  // reached only for clients that are present.
  if (row.status == SkillSyncStatus::clientMissing) {
    row.note = target.mode == SkillTargetMode::pluginBridge
                   ? "Antigravity isn't installed (no plugins directory) \u2014 nothing to link."
                   : "No skills directory for this client \u2014 nothing to link.";
    row.noteTint = SkillsTint::tertiary;
  } else if (target.mode == SkillTargetMode::pluginBridge) {
    pluginControls(*state, row);
  } else {
    shareDirControls(target, *state, row);
  }
  // One action at a time: the others wait until the running one is back.
  if (workingTarget_) {
    for (auto& button : row.buttons) button.isEnabled = false;
  }
  return row;
}

// Derives the badge, note, preview and buttons from one plan. The status picks which buttons
// appear; the plan and the overwrite choices decide their titles and whether they can be pressed.
void SkillsSyncModel::shareDirControls(const SkillTarget& target, const TargetState& state,
                                       Row& row) const {
  const auto& plan = state.plan;
  const auto conflicts = std::count_if(plan.begin(), plan.end(), [](const SkillAction& action) {
    return action.kind == SkillActionKind::conflict;
  });
  // Counts every conflict in the plan, including those the user has already chosen to replace,
  // since they stay conflicts until a sync has run.
  if (conflicts >= 1) row.conflictBadge = countedNoun(conflicts, "conflict");
  if (auto kept = keptNote(plan)) {
    row.note = std::move(kept);
    row.noteTint = SkillsTint::secondary;
  }

  const bool isOpen = expanded_.contains(target.id);
  row.showsPreviewToggle = true;
  row.previewToggleTitle = isOpen ? "Hide preview" : "Preview";
  row.previewToggleSymbol = isOpen ? "chevron.down" : "chevron.right";
  if (isOpen) row.preview = preview(target, state);

  // A conflict the user chose to replace is work too: without it, the switch that offers the
  // replacement would lead nowhere while the rest is linked (or only conflicts are left).
  const bool nothingToLink = !skillsSyncAnyToLink(plan) && chosenOverwrites(target.id).empty();
  const bool hasManaged = state.holdsManagedEntries;
  const Button remove{"Remove", false, true, ButtonAction::remove};
  switch (row.status) {
    case SkillSyncStatus::clientMissing:
      break;
    // The button is shown but disabled when the plan is empty or holds only conflicts the user has
    // not chosen to replace.
    case SkillSyncStatus::notLinked:
      row.buttons = {{"Link", true, !nothingToLink, ButtonAction::sync}};
      break;
    case SkillSyncStatus::outOfSync: {
      // A single relink is enough to name the button "Relink": a plan with two links and one
      // relink gets that title, one with three links gets "Link".
      const bool anyRelink = std::any_of(plan.begin(), plan.end(), [](const SkillAction& action) {
        return action.kind == SkillActionKind::relink;
      });
      row.buttons = {{anyRelink ? "Relink" : "Link", true, true, ButtonAction::sync}};
      if (hasManaged) row.buttons.push_back(remove);
      break;
    }
    // Here "Remove" keeps its place and is merely disabled when the target holds no managed
    // entries, whereas an out-of-sync row leaves it out.
    case SkillSyncStatus::synced:
      row.buttons = {{"Relink", false, !nothingToLink, ButtonAction::sync},
                     {"Remove", false, hasManaged, ButtonAction::remove}};
      break;
  }
}

// Takes the status as an argument because the row passes the last known one and the sync message
// passes the one from the outcome just received. With five active skills, synced gives 5 and any
// other status 0.
int SkillsSyncModel::pluginLinkedCount(SkillSyncStatus status) const {
  // Only a present client can be linked, so the client's status is the plug-in's own here.
  return status == SkillSyncStatus::synced ? activeSkillCount() : 0;
}

// The plug-in is installed or removed as a whole, so this row gets no preview toggle, conflict
// badge or kept note, and its buttons depend on the status alone.
void SkillsSyncModel::pluginControls(const TargetState& state, Row& row) const {
  row.note = row.status == SkillSyncStatus::synced
                 ? "Whole skills mirror linked as an Antigravity plugin."
                 : "Installs a plugin that links your active skills.";
  row.noteTint = SkillsTint::secondary;
  const Button install{"Install plugin + link skills", true, true, ButtonAction::sync};
  const Button remove{"Remove plugin", false, true, ButtonAction::remove};
  switch (row.status) {
    case SkillSyncStatus::clientMissing:
      break;
    case SkillSyncStatus::notLinked:
      row.buttons = {install};
      break;
    case SkillSyncStatus::outOfSync:
      row.buttons = {install, remove};
      break;
    case SkillSyncStatus::synced:
      row.linkedLabel = "Linked (" + countedNoun(pluginLinkedCount(state.status), "skill") + ")";
      row.buttons = {remove};
      break;
  }
}

// Called only while the target's preview is open. Entries follow the plan one to one; a conflict
// gets a switch and its own text, the other kinds take theirs from line().
SkillsSyncModel::Preview SkillsSyncModel::preview(const SkillTarget& target,
                                                  const TargetState& state) const {
  Preview preview;
  const auto& plan = state.plan;
  if (plan.empty()) {
    preview.emptyText = "No active skills to sync. Activate skills in Varno first.";
    return preview;
  }
  for (const auto& action : plan) {
    PreviewEntry entry;
    entry.skillName = action.skillName;
    entry.kind = action.kind;
    switch (action.kind) {
      case SkillActionKind::link:
        entry.symbol = "link";
        entry.tint = SkillsTint::blue;
        break;
      case SkillActionKind::relink:
        entry.symbol = "arrow.triangle.2.circlepath";
        entry.tint = SkillsTint::orange;
        break;
      case SkillActionKind::linked:
        entry.symbol = "checkmark.circle";
        entry.tint = SkillsTint::green;
        break;
      case SkillActionKind::conflict:
        entry.symbol = std::string(conflictSymbol);
        entry.tint = SkillsTint::orange;
        break;
      case SkillActionKind::keptByClient:
        entry.symbol = "person.crop.circle";
        entry.tint = SkillsTint::secondary;
        break;
    }
    if (action.kind == SkillActionKind::conflict) {
      entry.text = "`" + action.skillName + "` \u2014 you already have a skill with this name";
      // The raw choice is enough here, because this entry is known to be a conflict in the current
      // plan.
      entry.isChosen = isOverwriteChosen(target.id, action.skillName);
      entry.switchLabel = entry.isChosen ? "Use Varno's (backs up & replaces yours)" : "Keep yours";
      entry.switchTint = entry.isChosen ? SkillsTint::orange : SkillsTint::secondary;
    } else {
      entry.text = line(action);
    }
    preview.entries.push_back(std::move(entry));
  }
  return preview;
}

void SkillsSyncModel::toggle(const std::string& id) {
  // erase returns how many ids it took out: 0 means the preview was closed, so the id goes in and
  // opens it.
  if (!expanded_.erase(id)) expanded_.insert(id);
  observers_.notify();
}

// Returns a copy, so the background callbacks can keep the target for as long as their action
// takes. An unknown id gives nullopt, which the actions treat as nothing to do.
std::optional<SkillTarget> SkillsSyncModel::target(const std::string& id) const {
  for (const auto& target : injector_.targets()) {
    if (target.id == id) return target;
  }
  return std::nullopt;
}

// Intersects the stored choices with the plan's current conflicts. With choices `a` and `b` where
// only `a` still conflicts, the result is `a`; the choice for `b` stays stored and counts again
// should it conflict later. Without a known state the result is empty.
std::set<std::string> SkillsSyncModel::chosenOverwrites(const std::string& id) const {
  std::set<std::string> chosen;
  const TargetState* state = stateOf(id);
  const auto choices = overwriteChoices_.find(id);
  if (!state || choices == overwriteChoices_.end()) return chosen;
  for (const auto& action : state->plan) {
    if (action.kind == SkillActionKind::conflict && choices->second.contains(action.skillName)) {
      chosen.insert(action.skillName);
    }
  }
  return chosen;
}

bool SkillsSyncModel::isOverwriteChosen(const std::string& id, const std::string& name) const {
  const auto choices = overwriteChoices_.find(id);
  return choices != overwriteChoices_.end() && choices->second.contains(name);
}

void SkillsSyncModel::setOverwrite(const std::string& id, const std::string& name, bool chosen) {
  // Creates an empty set for a target seen for the first time, even when a choice is being
  // withdrawn. The readers treat an empty set like a missing one.
  auto& choices = overwriteChoices_[id];
  if (chosen) {
    choices.insert(name);
  } else {
    choices.erase(name);
  }
  observers_.notify();
}

// Ends in one of three ways: nothing for an unknown target or while an action runs, an immediate
// sync, or a pending confirmation that confirm() or cancelConfirmation() settles. A request for a
// second target takes the place of the one pending.
void SkillsSyncModel::requestSync(const std::string& id) {
  const auto client = target(id);
  if (!client || workingTarget_) return;
  // The plug-in links the whole mirror and replaces nothing of the user's: no question.
  if (client->mode == SkillTargetMode::pluginBridge || chosenOverwrites(id).empty()) {
    performSync(id);
    return;
  }
  confirmingTarget_ = id;
  observers_.notify();
}

std::string SkillsSyncModel::confirmMessage(const std::string& id) const {
  // A set is already in ascending order.
  const auto names = chosenOverwrites(id);
  const auto count = static_cast<long>(names.size());
  std::string joined;
  for (const auto& name : names) {
    if (!joined.empty()) joined += ", ";
    joined += "`" + name + "`";
  }
  // One flag keeps the rest of the sentence in agreement: one name gives "Your original is" and
  // "restore it", two give "Your originals are" and "restore them".
  const bool one = count == 1;
  std::string message = "This replaces " + std::to_string(count) + " of your own skill";
  message += skillsSyncPlural(count);
  message += " (" + joined + ") with Varno's version";
  message += skillsSyncPlural(count);
  message += ". Your original";
  message += one ? " is" : "s are";
  message += " backed up to ";
  if (const auto client = target(id)) message += injector_.backupNamePattern(*client);
  message += " first, so you can restore ";
  message += one ? "it" : "them";
  message += ". Continue?";
  return message;
}

void SkillsSyncModel::confirm() {
  // Works on a copy of the id: performSync resets confirmingTarget_, and a reference into it would
  // not survive that.
  if (const auto id = confirmingTarget_) performSync(*id);
}

// Does nothing when no question is pending, so a dismissal that arrives after a confirmed sync has
// started neither disturbs it nor notifies again.
void SkillsSyncModel::cancelConfirmation() {
  if (!confirmingTarget_) return;
  confirmingTarget_.reset();
  observers_.notify();
}

// New and renewed links are added together, so 2 new and 1 relinked read as 3. Skipped conflicts
// are stated even at 0, while replaced skills, those already up to date and the backup appear only
// when there are some.
std::string SkillsSyncModel::syncMessage(const SkillTarget& target,
                                         const SkillsInjector::SyncOutcome& outcome) const {
  const auto& summary = outcome.summary;
  std::string message;
  if (target.mode == SkillTargetMode::pluginBridge) {
    message = "Installed Antigravity plugin \u2014 " +
              countedNoun(pluginLinkedCount(outcome.status), "active skill") +
              " linked via the mirror.";
  } else {
    message = "Linked " + countedNoun(summary.newlyLinked + summary.relinked, "skill");
    if (summary.replaced > 0) {
      message += ", replaced " + countedNoun(summary.replaced, "of your skill") + " (backed up)";
    }
    message += ", skipped " + countedNoun(summary.skipped, "conflict") + ".";
    if (summary.alreadyLinked > 0) {
      message += " " + std::to_string(summary.alreadyLinked) + " already up to date.";
    }
    if (outcome.newestBackup) message += " Backed up to " + *outcome.newestBackup + ".";
  }
  return message + " Restart " + target.displayName + " to pick them up.";
}

std::string SkillsSyncModel::removeMessage(const SkillTarget& target,
                                           const SkillsInjector::SyncOutcome& outcome) const {
  const auto& summary = outcome.summary;
  if (target.mode == SkillTargetMode::pluginBridge) {
    return "Removed the Antigravity plugin (its json + symlink). Your skills mirror is untouched.";
  }
  std::string message = "Removed " + countedNoun(summary.removed, "managed symlink") +
                        ". Your own skills and the mirror are intact.";
  // A backup is mentioned only if at least one link was taken out.
  if (summary.removed >= 1 && outcome.newestBackup) {
    message += " Backed up to " + *outcome.newestBackup + ".";
  }
  return message;
}

// The guard comes before any change, so a refused call leaves the previous result and a pending
// confirmation as they were. Past it, the old result is dropped so that it does not stand beside
// the new progress text.
void SkillsSyncModel::performSync(const std::string& id) {
  const auto client = target(id);
  if (!client || workingTarget_) return;
  results_.erase(id);
  // Answered: the question closes while the sync runs.
  confirmingTarget_.reset();
  workingTarget_ = id;
  workingAction_ = ButtonAction::sync;
  injector_.syncInBackground(
      *client, chosenOverwrites(id),
      [this, alive = std::weak_ptr<bool>(alive_),
       client = *client](const SkillsInjector::SyncOutcome& outcome) {
        // The captured this may point to a destroyed model, so the weak pointer has to be checked
        // before any member is touched; it expires together with alive_.
        if (!alive.lock()) return;
        finish(client.id, SkillActionResult{false, syncMessage(client, outcome)});
      });
  observers_.notify();
}

// Follows the same path as performSync, but needs no overwrite choices and raises no question.
void SkillsSyncModel::remove(const std::string& id) {
  const auto client = target(id);
  if (!client || workingTarget_) return;
  results_.erase(id);
  workingTarget_ = id;
  workingAction_ = ButtonAction::remove;
  injector_.removeInBackground(
      *client, [this, alive = std::weak_ptr<bool>(alive_),
                client = *client](const SkillsInjector::SyncOutcome& outcome) {
        if (!alive.lock()) return;
        finish(client.id, SkillActionResult{false, removeMessage(client, outcome)});
      });
  observers_.notify();
}

// The working state is cleared and the result stored before observers are told, so the rows they
// rebuild already have their buttons back and show the outcome.
void SkillsSyncModel::finish(const std::string& id, SkillActionResult result) {
  workingTarget_.reset();
  workingAction_ = ButtonAction::none;
  results_[id] = std::move(result);
  ++refreshToken_;
  observers_.notify();
}

std::optional<std::string> SkillsSyncModel::keptNote(const std::vector<SkillAction>& plan) {
  // A vector with a linear search keeps the clients in the order the plan first names them, which
  // a map would sort. If X keeps `a` and `c` and Y keeps `b`, the note has one sentence for X
  // listing both, then one for Y.
  std::vector<std::pair<std::string, std::string>> kept;  // client, its skills
  for (const auto& action : plan) {
    if (action.kind != SkillActionKind::keptByClient) continue;
    auto found = std::find_if(kept.begin(), kept.end(),
                              [&](const auto& entry) { return entry.first == action.keptBy; });
    if (found == kept.end()) {
      kept.emplace_back(action.keptBy, "`" + action.skillName + "`");
    } else {
      found->second += ", `" + action.skillName + "`";
    }
  }
  if (kept.empty()) return std::nullopt;
  std::string note;
  for (const auto& [client, skills] : kept) {
    if (!note.empty()) note += " ";
    note += client + " keeps its own " + skills + " (not linked here).";
  }
  return note;
}

SkillsSyncModel::Badge SkillsSyncModel::statusBadge(SkillSyncStatus status) {
  switch (status) {
    case SkillSyncStatus::clientMissing:
      return {"N/A", SkillsTint::secondary};
    case SkillSyncStatus::notLinked:
      return {"Not linked", SkillsTint::blue};
    case SkillSyncStatus::outOfSync:
      return {"Out of sync", SkillsTint::orange};
    case SkillSyncStatus::synced:
      return {"Linked", SkillsTint::green};
  }
  // Reached only by a value outside the enumerators, which is shown like a missing client.
  return {"N/A", SkillsTint::secondary};
}

std::string SkillsSyncModel::line(const SkillAction& action) {
  switch (action.kind) {
    case SkillActionKind::link:
      return "link `" + action.skillName + "`";
    case SkillActionKind::relink:
      return "relink `" + action.skillName + "`";
    case SkillActionKind::linked:
      return "`" + action.skillName + "` linked (up to date)";
    case SkillActionKind::keptByClient:
      return "`" + action.skillName + "` \u2014 " + action.keptBy + " keeps its own";
    // Conflicts fall through to the bare name, since preview() writes their text itself.
    case SkillActionKind::conflict:
      break;
  }
  return "`" + action.skillName + "`";
}

std::string_view SkillsSyncModel::resultSymbol(const SkillActionResult& result) {
  return result.isError ? "exclamationmark.triangle.fill" : "checkmark.circle.fill";
}

SkillsTint SkillsSyncModel::resultSymbolTint(const SkillActionResult& result) {
  return result.isError ? SkillsTint::red : SkillsTint::green;
}

// A success message stays in the secondary tint and leaves the green to its symbol; an error
// colours both red.
SkillsTint SkillsSyncModel::resultMessageTint(const SkillActionResult& result) {
  return result.isError ? SkillsTint::red : SkillsTint::secondary;
}

}  // namespace varno
