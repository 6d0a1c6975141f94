#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "Managers/Onboarding/OnboardingClients.hpp"
#include "Managers/Onboarding/OnboardingContent.hpp"
#include "Managers/Onboarding/OnboardingSnapshot.hpp"
#include "Managers/Onboarding/OnboardingStep.hpp"
#include "Managers/Support/ObserverList.hpp"

namespace varno {

class VaultFeature;

// The whole state of the onboarding flow and the only place its work starts: the snapshot of
// the original setup, the scans of the clients and of their rules and skills, the import and
// wiring, and the vault choice. The step models read its fields and edit the selections.
//
// Main thread only. The operations run to their end before they return; one started while the
// model is scanning or ingesting (from an observer or a progress report) is ignored.
class OnboardingModel {
 public:
  // What the model is doing, apart from the step on screen.
  class Phase {
   public:
    enum class Kind { idle, scanning, resolvingConflicts, ingesting, done, error };

    static Phase idle() { return Phase(Kind::idle); }
    static Phase scanning() { return Phase(Kind::scanning); }
    static Phase resolvingConflicts() { return Phase(Kind::resolvingConflicts); }
    static Phase ingesting() { return Phase(Kind::ingesting); }
    static Phase done() { return Phase(Kind::done); }
    // The last operation failed; the text is shown as it is.
    static Phase error(std::string message) { return Phase(Kind::error, std::move(message)); }

    Kind kind() const { return kind_; }
    bool is(Kind kind) const { return kind_ == kind; }
    // The error's text; empty for the other kinds.
    const std::string& message() const { return message_; }

    friend bool operator==(const Phase&, const Phase&) = default;

   private:
    explicit Phase(Kind kind, std::string message = {})
        : kind_(kind), message_(std::move(message)) {}

    Kind kind_;
    std::string message_;
  };

  // The published fields; each has its own observers.
  enum class Field {
    step,
    scan,
    contentScan,
    selectedAgentIDs,
    selectedRuleTargetIDs,
    selectedSkillPaths,
    ingestReport,
    enableVault,
    phase,
    ingestProgress,
    ingestStatus,
    skillConflicts,
    skillResolutions,
    secretsToMove,
  };

  // What the model starts.
  struct Services {
    OnboardingSnapshot& snapshot;
    OnboardingClients& clients;
    OnboardingContent& content;
    // The vault's switch: read once for `enableVault`, written by commitVaultChoice().
    VaultFeature& vault;
    // Starts the vault broker; does nothing when it already listens.
    std::function<void()> startBroker;
  };

  // `step` is the step numbered `startStepIndex`, or welcome for none or a number outside 0–4.
  explicit OnboardingModel(Services services, std::optional<int> startStepIndex = std::nullopt);
  ~OnboardingModel();
  OnboardingModel(const OnboardingModel&) = delete;
  OnboardingModel& operator=(const OnboardingModel&) = delete;

  OnboardingStep step() const { return step_; }
  const std::optional<OnboardingScanReport>& scan() const { return scan_; }
  const std::optional<ContentScanReport>& contentScan() const { return contentScan_; }
  const std::set<std::string>& selectedAgentIDs() const { return selectedAgentIDs_; }
  const std::set<std::string>& selectedRuleTargetIDs() const { return selectedRuleTargetIDs_; }
  const std::set<std::string>& selectedSkillPaths() const { return selectedSkillPaths_; }
  const std::optional<IngestReport>& ingestReport() const { return ingestReport_; }
  bool enableVault() const { return enableVault_; }
  const Phase& phase() const { return phase_; }
  double ingestProgress() const { return ingestProgress_; }
  const std::string& ingestStatus() const { return ingestStatus_; }
  const std::vector<SkillConflict>& skillConflicts() const { return skillConflicts_; }
  const std::map<std::string, SkillConflictResolution>& skillResolutions() const {
    return skillResolutions_;
  }
  // With the vault chosen, what the import of the chosen clients will move into it: worked out
  // each time the flow reaches the review step; empty with the vault off.
  const std::vector<MovedSecret>& secretsToMove() const { return secretsToMove_; }
  // Whether step changes animate; the flow keeps it equal to the system's reduce-motion setting.
  bool reduceMotion() const { return reduceMotion_; }

  // What the step views write directly.
  void setSelectedAgentIDs(std::set<std::string> ids);
  void setSelectedRuleTargetIDs(std::set<std::string> ids);
  void setSelectedSkillPaths(std::set<std::string> paths);
  void setEnableVault(bool enabled);
  void setSkillResolutions(std::map<std::string, SkillConflictResolution> resolutions);
  void setPhase(Phase phase);
  void setReduceMotion(bool reduce) { reduceMotion_ = reduce; }

  // One step forward or back; nothing past finish or before welcome. True when the step
  // changed with an animation (never with reduceMotion).
  bool advance();
  bool goBack();

  // Snapshot, then the client scan and the content scan with the default selections: every
  // installed client not wired yet, every existing rules file, every skill Varno does not
  // manage. A failed snapshot ends in the error phase and scans nothing.
  void captureOriginalThenScan();
  // Looks for clashes of the chosen skills with the library: with clashes it stops in
  // resolvingConflicts with every resolution keepBoth; without, it runs the import.
  void beginIngest();
  // Imports and wires the chosen clients, then imports the chosen rules and skills.
  void runIngest();
  // Stores the vault switch and starts the broker when the vault is on.
  void commitVaultChoice();

  ObserverList::Token addObserver(Field field, ObserverList::Observer observer);
  void removeObserver(Field field, ObserverList::Token token);

 private:
  bool isBusy() const;
  bool move(int delta);
  void notify(Field field) const;
  template <typename T>
  void publish(Field field, T& member, std::type_identity_t<T> value) {
    member = std::move(value);
    notify(field);
  }

  Services services_;
  OnboardingStep step_;
  std::optional<OnboardingScanReport> scan_;
  std::optional<ContentScanReport> contentScan_;
  std::set<std::string> selectedAgentIDs_;
  std::set<std::string> selectedRuleTargetIDs_;
  std::set<std::string> selectedSkillPaths_;
  std::optional<IngestReport> ingestReport_;
  bool enableVault_;
  Phase phase_ = Phase::idle();
  double ingestProgress_ = 0;
  std::string ingestStatus_;
  bool reduceMotion_ = false;
  std::vector<SkillConflict> skillConflicts_;
  std::map<std::string, SkillConflictResolution> skillResolutions_;
  std::vector<MovedSecret> secretsToMove_;

  std::map<Field, ObserverList> observers_;
  // Lets a progress report that outlives the model find out that it is gone.
  std::shared_ptr<OnboardingModel*> alive_;
};

}  // namespace varno
