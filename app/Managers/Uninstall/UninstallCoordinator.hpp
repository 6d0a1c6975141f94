#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Managers/Home/LoginItem.hpp"
#include "Managers/Rules/RuleTarget.hpp"
#include "Managers/Rules/RulesInjector.hpp"
#include "Managers/Skills/SkillTarget.hpp"
#include "Managers/Skills/SkillsInjector.hpp"
#include "Managers/Support/BackgroundWork.hpp"
#include "Managers/Support/ObserverList.hpp"
#include "Managers/Uninstall/UninstallPreview.hpp"
#include "Managers/Uninstall/UninstallReport.hpp"
#include "Managers/Wiring/WiringManager.hpp"

namespace varno {

// Undoes what the application did outside its own store, before the user removes it: every
// client is disconnected from the router (its configuration restored from the newest backup,
// or the router entry taken out), the application's skill links and managed rules blocks are
// removed from the clients' folders, and the login item is unregistered. It first shows what
// it would touch (the preview), then does it all in one run and reports what it did and what
// failed. The store under ~/.agent is never touched.
//
// Belongs to the main thread; observers run there after every change of the phase, the preview
// or the report. Only a run's file work leaves it, for a worker, when a dispatcher is given.
class UninstallCoordinator {
 public:
  enum class Phase { idle, running, done };

  struct Collaborators {
    // Its profiles are the clients, in table order.
    WiringManager& wiring;
    SkillsInjector& skills;
    RulesInjector& rules;
    LoginItem& loginItem;
    // Default: SkillTarget::all() and RuleTarget::all(), read anew by every preview and run.
    std::optional<std::vector<SkillTarget>> skillTargets;
    std::optional<std::vector<RuleTarget>> ruleTargets;
    // With one, a run's file work goes to a worker and its report comes back through the
    // dispatcher, so the window keeps answering ("Disconnecting…" shows meanwhile); without
    // one, run() does it all before it returns.
    Dispatcher* dispatcher = nullptr;
  };

  // Computes the preview.
  explicit UninstallCoordinator(Collaborators collaborators);
  // Waits for a run still going on its worker.
  ~UninstallCoordinator();
  UninstallCoordinator(const UninstallCoordinator&) = delete;
  UninstallCoordinator& operator=(const UninstallCoordinator&) = delete;

  // The application's shared managers and injectors and its XDG autostart login item.
  static Collaborators applicationCollaborators();

  Phase phase() const { return phase_; }
  const UninstallPreview& preview() const { return preview_; }
  // The outcome of the last run; absent until a run ends and after reset().
  const std::optional<UninstallReport>& report() const { return report_; }

  ObserverList::Token addObserver(ObserverList::Observer observer) {
    return observers_.add(std::move(observer));
  }
  void removeObserver(ObserverList::Token token) { observers_.remove(token); }

  // Recomputes the preview from the files on disk.
  void refreshPreview();

  // In phase idle: unwires every client connected to the router (a file of its own holds the
  // router's entry, or cannot be read to tell), removes the application's
  // skill links from every skills target and the managed block from every rules target that
  // holds one, unregisters an enabled login item, then publishes the report and ends in done.
  // A failure is recorded in the report's errors and never stops the later clients, targets or
  // steps. In any other phase it does nothing. Never throws. With a dispatcher it returns in
  // phase running and ends later, on the dispatcher's thread.
  void run();

  // In phase done: clears the report, returns to idle and recomputes the preview. In any other
  // phase it does nothing.
  void reset();

  // Blocks until a run on the worker has posted its report to the dispatcher.
  void waitForWorker() {
    if (work_) work_->waitForWorkers();
  }

 private:
  std::vector<SkillTarget> skillTargets() const;
  std::vector<RuleTarget> ruleTargets() const;
  // The run's file work: touches the clients' files and the login item, never a published
  // list or an observer, so it may run on the worker.
  UninstallReport perform();
  // On the main thread: the wiring and injectors publish what the run changed, then the report.
  void finishRun(UninstallReport report);
  void unwireClients(UninstallReport& report);
  void removeSkills(UninstallReport& report);
  void removeRules(UninstallReport& report);
  void deregisterLoginItem(UninstallReport& report);

  Collaborators collaborators_;
  Phase phase_ = Phase::idle;
  UninstallPreview preview_;
  std::optional<UninstallReport> report_;
  ObserverList observers_;
  // Last, so it goes first: it waits for a run still going while everything it uses is there.
  std::unique_ptr<BackgroundWork> work_;
};

}  // namespace varno
