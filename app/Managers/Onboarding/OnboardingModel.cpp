/*
 * Runs the onboarding flow behind the step views: it moves between steps, scans, checks for skill
 * clashes, imports and stores the vault choice. A scan fills the default selections, and the later
 * import reads whatever the user has left in them. Results go out field by field, each stored
 * before its observers are notified, and the closing phase comes last, so an observer of the phase
 * finds the rest in place. A standard exception during a scan or import ends in the error phase
 * with its text, and fields already published keep their values.
 */
#include "Managers/Onboarding/OnboardingModel.hpp"

#include <exception>

#include "Managers/Vault/VaultFeature.hpp"

namespace varno {
namespace {

// The services take vectors; copying from a std::set hands them the ids unique and in ascending
// order, not in the order the user chose them.
template <typename Set>
std::vector<std::string> members(const Set& set) {
  return std::vector<std::string>(set.begin(), set.end());
}

}  // namespace

// The vault switch is read through services_, which works because services_ is declared before
// enableVault_ and so is initialized first. An index with no step, such as 7, falls back to
// welcome just as a missing one does. alive_ can hold a plain pointer to this because the model
// cannot be copied.
OnboardingModel::OnboardingModel(Services services, std::optional<int> startStepIndex)
    : services_(std::move(services)),
      step_(startStepIndex ? onboardingStep(*startStepIndex).value_or(OnboardingStep::welcome)
                           : OnboardingStep::welcome),
      enableVault_(services_.vault.isEnabled()),
      alive_(std::make_shared<OnboardingModel*>(this)) {}

OnboardingModel::~OnboardingModel() = default;

// Like the other setters, this notifies even when the new set equals the old one, so an observer
// that writes the same field back would call itself again.
void OnboardingModel::setSelectedAgentIDs(std::set<std::string> ids) {
  publish(Field::selectedAgentIDs, selectedAgentIDs_, std::move(ids));
}

void OnboardingModel::setSelectedRuleTargetIDs(std::set<std::string> ids) {
  publish(Field::selectedRuleTargetIDs, selectedRuleTargetIDs_, std::move(ids));
}

void OnboardingModel::setSelectedSkillPaths(std::set<std::string> paths) {
  publish(Field::selectedSkillPaths, selectedSkillPaths_, std::move(paths));
}

void OnboardingModel::setEnableVault(bool enabled) {
  publish(Field::enableVault, enableVault_, enabled);
}

void OnboardingModel::setSkillResolutions(
    std::map<std::string, SkillConflictResolution> resolutions) {
  publish(Field::skillResolutions, skillResolutions_, std::move(resolutions));
}

void OnboardingModel::setPhase(Phase phase) { publish(Field::phase, phase_, std::move(phase)); }

bool OnboardingModel::advance() { return move(1); }

bool OnboardingModel::goBack() { return move(-1); }

// Leaving either end gives no step: from welcome, number 0, a delta of -1 asks for step -1, and
// the call returns false with nothing published.
bool OnboardingModel::move(int delta) {
  const auto next = onboardingStep(rawValue(step_) + delta);
  if (!next) return false;
  // Arriving from either side recomputes the list, since the selections or the vault switch may
  // have changed meanwhile. With the vault off, or after a failure, the empty list replaces the
  // earlier one.
  if (*next == OnboardingStep::review) {
    std::vector<MovedSecret> moves;
    if (enableVault_) {
      try {
        moves = services_.clients.secretsToMove(members(selectedAgentIDs_));
      } catch (const std::exception&) {
        // Only a preview: the import itself reports what it moved.
      }
    }
    publish(Field::secretsToMove, secretsToMove_, std::move(moves));
  }
  // The step goes out after secretsToMove, so a review view that reacts to it already reads the
  // fresh list.
  publish(Field::step, step_, *next);
  return !reduceMotion_;
}

bool OnboardingModel::isBusy() const {
  return phase_.is(Phase::Kind::scanning) || phase_.is(Phase::Kind::ingesting);
}

void OnboardingModel::captureOriginalThenScan() {
  if (isBusy()) return;
  setPhase(Phase::scanning());
  // Dropping the previous scan first keeps a retry that fails early from showing old findings.
  publish(Field::scan, scan_, std::nullopt);

  try {
    // This must come before anything else in the flow changes a file, because the copy is what a
    // later restore puts back.
    services_.snapshot.capture();
  } catch (const std::exception& error) {
    setPhase(Phase::error(std::string("Couldn't back up your current setup: ") + error.what()));
    return;
  }

  // The scans are not expected to fail; if one does, the user gets its text and Retry rather
  // than a scan that never ends.
  OnboardingScanReport report;
  ContentScanReport content;
  try {
    report = services_.clients.scan();
  } catch (const std::exception& error) {
    setPhase(Phase::error(error.what()));
    return;
  }
  // Published before the content scan starts, so a failure there still leaves the client findings
  // and their default selection available.
  publish(Field::scan, scan_, std::move(report));
  std::set<std::string> agents;
  for (const auto& finding : scan_->installedFindings()) {
    if (finding.status != WiringStatus::wired) agents.insert(finding.profileID);
  }
  setSelectedAgentIDs(std::move(agents));

  try {
    content.rules = services_.content.scanRules();
    content.skills = services_.content.scanSkills();
  } catch (const std::exception& error) {
    setPhase(Phase::error(error.what()));
    return;
  }
  // Both default sets are collected before content is moved into its field below; after that move
  // its lists can no longer be relied on.
  std::set<std::string> rules;
  for (const auto& rule : content.rules) {
    if (rule.exists) rules.insert(rule.targetID);
  }
  std::set<std::string> skills;
  for (const auto& skill : content.skills) {
    if (!skill.isVarnoManaged) skills.insert(skill.sourcePath);
  }
  publish(Field::contentScan, contentScan_, std::move(content));
  setSelectedRuleTargetIDs(std::move(rules));
  setSelectedSkillPaths(std::move(skills));
  setPhase(Phase::idle());
}

void OnboardingModel::beginIngest() {
  if (isBusy()) return;
  std::vector<SkillConflict> conflicts;
  try {
    conflicts = services_.content.detectSkillConflicts(members(selectedSkillPaths_));
  } catch (const std::exception& error) {
    setPhase(Phase::error(error.what()));
    return;
  }
  // The phase is not busy here, so runIngest passes its own check; setting ingesting beforehand
  // would make it return at once.
  if (conflicts.empty()) {
    runIngest();
    return;
  }
  // Keyed by source path, so every clash starts with an answer even if the user changes nothing.
  // The import then starts with a separate call to runIngest, which resolvingConflicts does not
  // block.
  std::map<std::string, SkillConflictResolution> resolutions;
  for (const auto& conflict : conflicts) {
    resolutions[conflict.sourcePath] = SkillConflictResolution::keepBoth;
  }
  publish(Field::skillConflicts, skillConflicts_, std::move(conflicts));
  setSkillResolutions(std::move(resolutions));
  setPhase(Phase::resolvingConflicts());
}

void OnboardingModel::runIngest() {
  if (isBusy()) return;
  setPhase(Phase::ingesting());
  publish(Field::ingestProgress, ingestProgress_, 0.0);
  publish(Field::ingestStatus, ingestStatus_, "Preparing\u2026");

  const auto n = static_cast<double>(selectedAgentIDs_.size());
  // One extra step stands for the rules and skills. With 3 clients the bar shows 0, 0.25 and 0.5
  // as each begins, 0.75 when all are handled and 1 after the content; with no clients the divisor
  // is still 1.
  const double steps = n + 1;
  // The callback holds no this, only the weak pointer, so a call after the model is gone returns
  // without touching it.
  const std::weak_ptr<OnboardingModel*> weak = alive_;
  const OnboardingIngest::Progress progress = [weak, steps](std::size_t index, std::size_t count,
                                                            const std::string& displayName) {
    const auto alive = weak.lock();
    if (!alive) return;
    OnboardingModel& model = **alive;
    model.publish(Field::ingestStatus, model.ingestStatus_, "Wiring " + displayName + "\u2026");
    model.publish(Field::ingestProgress, model.ingestProgress_,
                  count == 0 ? 0.0 : static_cast<double>(index) / steps);
  };

  IngestReport servers;
  try {
    servers = services_.clients.ingest(members(selectedAgentIDs_), progress);
  } catch (const std::exception& error) {
    setPhase(Phase::error(error.what()));
    return;
  }

  publish(Field::ingestProgress, ingestProgress_, n / steps);
  publish(Field::ingestStatus, ingestStatus_, "Importing rules and skills\u2026");

  // A failure from here on undoes nothing of the clients' import; the phase becomes error and no
  // new report is published.
  ContentIngestReport content;
  try {
    content = services_.content.ingest(members(selectedRuleTargetIDs_),
                                       members(selectedSkillPaths_), skillResolutions_);
  } catch (const std::exception& error) {
    setPhase(Phase::error(error.what()));
    return;
  }

  publish(Field::ingestProgress, ingestProgress_, 1.0);
  publish(Field::ingestStatus, ingestStatus_, "Finishing up\u2026");

  IngestReport report;
  report.importedServerNames = std::move(servers.importedServerNames);
  report.wiredAgentIDs = std::move(servers.wiredAgentIDs);
  report.skipped = std::move(servers.skipped);
  report.warnings = std::move(servers.warnings);
  report.movedSecrets = std::move(servers.movedSecrets);
  // Client warnings come first, then those of the rules and skills.
  report.warnings.insert(report.warnings.end(), content.warnings.begin(), content.warnings.end());
  publish(Field::ingestReport, ingestReport_, std::move(report));
  setPhase(Phase::done());
}

void OnboardingModel::commitVaultChoice() {
  services_.vault.setEnabled(enableVault_);
  // The switch is stored before the broker starts. startBroker may be empty, and calling an empty
  // std::function would throw.
  if (enableVault_ && services_.startBroker) services_.startBroker();
}

ObserverList::Token OnboardingModel::addObserver(Field field, ObserverList::Observer observer) {
  return observers_[field].add(std::move(observer));
}

void OnboardingModel::removeObserver(Field field, ObserverList::Token token) {
  const auto found = observers_.find(field);
  if (found != observers_.end()) found->second.remove(token);
}

// Uses find because operator[] would insert a list and cannot be called on a const map.
void OnboardingModel::notify(Field field) const {
  const auto found = observers_.find(field);
  if (found != observers_.end()) found->second.notify();
}

}  // namespace varno
