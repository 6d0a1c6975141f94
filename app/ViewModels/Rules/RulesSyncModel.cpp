/*
 * Joins the injector's targets with this model's open previews and last results to build one row
 * per target, and carries out the inject and remove actions. Both actions share run, which finds
 * the target by id, calls the injector and stores either a success message or the exception's text
 * for the next rows call. Open previews and results are keyed by target id, so they outlive a
 * rebuild of the rows. Changes in the injector or the rule library are passed on to this model's
 * observers.
 */
#include "ViewModels/Rules/RulesSyncModel.hpp"

#include <cmath>
#include <exception>

#include "Managers/Support/CountedNoun.hpp"
#include "Support/HomePath.hpp"

namespace varno {

RulesSyncModel::RulesSyncModel(RulesInjector& injector, SystemRuleManager& rules)
    : injector_(injector),
      rules_(rules),
      injectorToken_(injector.addObserver([this] { observers_.notify(); })),
      rulesToken_(rules.addObserver([this] { observers_.notify(); })) {}

// Both callbacks capture this, so both registrations have to end here, or a later notification
// would reach a destroyed model.
RulesSyncModel::~RulesSyncModel() {
  injector_.removeObserver(injectorToken_);
  rules_.removeObserver(rulesToken_);
}

std::string RulesSyncModel::headerCaption() const {
  std::size_t active = 0;
  for (const auto& rule : rules_.rules()) {
    if (rule.isActive) ++active;
  }
  return countedNoun(active, "active rule") + " will be written into the managed block.";
}

std::vector<RulesSyncModel::Row> RulesSyncModel::rows() const {
  std::vector<Row> rows;
  for (const auto& target : injector_.targets()) {
    Row row;
    row.id = target.id;
    row.displayName = target.displayName;
    row.symbol = target.symbol;
    row.path = prettyPath(target.path);
    // The status is read once per row, so the badge, the controls and the buttons agree with each
    // other.
    row.status = injector_.status(target);
    row.badge = statusBadge(row.status);
    row.showsControls = row.status != RuleSyncStatus::clientMissing;
    const bool isOpen = expanded_.contains(target.id);
    row.previewToggleTitle = isOpen ? "Hide preview" : "Preview";
    row.previewToggleSymbol = isOpen ? "chevron.down" : "chevron.right";
    row.buttons = actionButtons(row.status);
    // A client that is not installed keeps its preview open, hidden, until it shows again.
    if (row.showsControls && isOpen) {
      const auto preview = injector_.preview(target);
      row.preview = Preview{summaryLine(preview), preview.newBlock};
    }
    if (const auto found = results_.find(target.id); found != results_.end()) {
      row.result = found->second;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

void RulesSyncModel::toggle(const std::string& id) {
  // erase returns the number of ids it removed; zero means the preview was closed, so the id is
  // added.
  if (!expanded_.erase(id)) expanded_.insert(id);
  observers_.notify();
}

std::optional<RuleTarget> RulesSyncModel::target(const std::string& id) const {
  for (auto& target : injector_.targets()) {
    if (target.id == id) return target;
  }
  return std::nullopt;
}

// An unknown id returns without notifying. A success message is built from done, the backup name
// if there is one, a full stop and the tail, which is why the tails begin with a space: "Injected
// — backed up to a.bak. Restart X to pick it up."
void RulesSyncModel::run(const std::string& id,
                         const std::function<void(const RuleTarget&)>& action,
                         std::string_view done,
                         const std::function<std::string(const RuleTarget&)>& tail) {
  const auto client = target(id);
  if (!client) return;
  // The old result goes first, so a notification sent during the action can't show it beside the
  // new state.
  results_.erase(id);
  try {
    action(*client);
  } catch (const std::exception& error) {
    // A failure keeps the exception's text and leaves refreshToken_ as it was; only a completed
    // action advances it.
    results_[id] = RuleActionResult{true, error.what()};
    observers_.notify();
    return;
  }
  std::string message(done);
  // Whichever action made it, the newest backup that exists now is the one to name.
  if (const auto backup = injector_.backups().mostRecent(client->path)) {
    message += " \u2014 backed up to " + backup->filename().string();
  }
  message += "." + tail(*client);
  results_[id] = RuleActionResult{false, std::move(message)};
  ++refreshToken_;
  observers_.notify();
}

void RulesSyncModel::inject(const std::string& id) {
  run(
      id, [this](const RuleTarget& client) { injector_.inject(client); }, "Injected",
      [](const RuleTarget& client) {
        return " Restart " + client.displayName + " to pick it up.";
      });
}

void RulesSyncModel::remove(const std::string& id) {
  run(
      id, [this](const RuleTarget& client) { injector_.remove(client); },
      "Removed the managed block",
      [](const RuleTarget&) { return std::string(" Your own rules are intact."); });
}

RulesSyncModel::Badge RulesSyncModel::statusBadge(RuleSyncStatus status) {
  switch (status) {
    case RuleSyncStatus::clientMissing:
      return {"N/A", RulesTint::secondary};
    case RuleSyncStatus::fileMissing:
      return {"Not found", RulesTint::secondary};
    case RuleSyncStatus::notInjected:
      return {"Not injected", RulesTint::blue};
    case RuleSyncStatus::injected:
      return {"Injected", RulesTint::green};
    case RuleSyncStatus::stale:
      return {"Stale", RulesTint::orange};
  }
  return {"N/A", RulesTint::secondary};
}

// Inject, Re-inject and Update all carry the inject action; the status changes just their titles
// and flags.
std::vector<RulesSyncModel::Button> RulesSyncModel::actionButtons(RuleSyncStatus status) {
  const Button inject{"Inject", true, true, ButtonAction::inject};
  const Button remove{"Remove", false, true, ButtonAction::remove};
  switch (status) {
    case RuleSyncStatus::clientMissing:
      return {};
    case RuleSyncStatus::fileMissing:
    case RuleSyncStatus::notInjected:
      return {inject};
    case RuleSyncStatus::injected:
      // The block is current: re-injecting would write the same text again.
      return {{"Re-inject", false, false, ButtonAction::inject}, remove};
    case RuleSyncStatus::stale:
      return {{"Update", true, true, ButtonAction::inject}, remove};
  }
  return {};
}

std::string RulesSyncModel::summaryLine(const RulePreview& preview) {
  switch (preview.action) {
    case RuleInjectAction::create:
      return "Will create the file with the managed block.";
    case RuleInjectAction::addBlock:
      return "Will append a managed block, preserving " + byteString(preview.preservedBytes) +
             " of your existing rules.";
    case RuleInjectAction::updateBlock: {
      std::string line = "Will update the existing managed block.";
      // With nothing outside the block the second sentence is left out, so an update doesn't speak
      // of preserving 0 bytes.
      if (preview.preservedBytes >= 1) {
        line += " Preserves " + byteString(preview.preservedBytes) +
                " of your content outside the block.";
      }
      return line;
    }
  }
  return {};
}

// Counts below 1024 stay exact and larger ones round to whole KB, halves going up: 1023 gives
// "1023 bytes", 1024 gives "1 KB" and 1536 gives "2 KB".
std::string RulesSyncModel::byteString(std::int64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  return std::to_string(std::llround(static_cast<double>(bytes) / 1024.0)) + " KB";
}

std::string RulesSyncModel::prettyPath(const std::filesystem::path& path) {
  return tildePath(path);
}

std::string_view RulesSyncModel::resultSymbol(const RuleActionResult& result) {
  return result.isError ? "exclamationmark.triangle.fill" : "checkmark.circle.fill";
}

RulesTint RulesSyncModel::resultSymbolTint(const RuleActionResult& result) {
  return result.isError ? RulesTint::red : RulesTint::green;
}

// On success the message stays secondary and just the symbol turns green; an error makes both red.
RulesTint RulesSyncModel::resultMessageTint(const RuleActionResult& result) {
  return result.isError ? RulesTint::red : RulesTint::secondary;
}

}  // namespace varno
