/*
 * Links the library's active skills into the agent clients' folders by way of a rendered mirror,
 * either directly or on a worker. Folder changes of both kinds queue through the shared turns, so
 * they run one after another in the order they were asked for, while SkillLinker does the actual
 * linking. Each library load raises a change count, starts a render and may start an automatic
 * pass; background linking compares that count with the one it was planned with and stops when
 * they differ. Results come back through the dispatcher, where observers are told and the known
 * states looked up again.
 */
#include "Managers/Skills/SkillsInjector.hpp"

#include <chrono>
#include <stdexcept>

#include "Managers/Support/AppLog.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Files/HomeFolder.hpp"
#include "VarnoControlPlane/MadeEntries.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

// Both stay null until configureShared, and shared() throws while either is null.
UserDefaults* skillsInjectorDefaults = nullptr;
Dispatcher* skillsInjectorDispatcher = nullptr;
// Empty: the shared injector is never held back.
std::function<bool()>& skillsInjectorMayChangeClients() {
  static std::function<bool()> configured;
  return configured;
}

// Set only by shared(), so code run at quit can tell whether an injector exists without creating
// one.
SkillsInjector* madeSharedInjector = nullptr;

// Following links means a dangling link counts as missing; a path that cannot be examined does
// too, as the error is not thrown.
bool existsFollowingLinks(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

}  // namespace

// backups_ is given the clock before now_ takes it by move. Members are initialised in the order
// of their declaration, so backups_ must stay declared ahead of now_.
SkillsInjector::SkillsInjector(const fs::path& home, AgentSkillManager& library,
                               UserDefaults& defaults, Dispatcher& dispatcher,
                               BackupRetention::Clock now, BoundedWork::StartThread startSyncThread)
    : home_(home),
      mirrorURL_(home / ".agent" / "skills-rendered"),
      library_(library),
      defaults_(defaults),
      targets_(SkillTarget::all(home)),
      backups_(5, std::chrono::seconds(2592000), now),
      autoSync_(defaults, dispatcher, std::string(autoSyncKey), std::chrono::seconds(1),
                [this] { runAutoPass(); }),
      syncWork_(dispatcher, 1, std::move(startSyncThread)),
      now_(now ? std::move(now) : BackupRetention::Clock(std::chrono::system_clock::now)),
      editNotices_(std::make_unique<KeptNotices>(SkillEditNotices::fileIn(home))),
      dispatcher_(dispatcher),
      work_(dispatcher) {
  // The callback captures this, which is why the destructor takes it out again.
  library_.setAfterLoad([this] {
    // Before the render: a sync planned with the library as it was stops short of linking
    // what the render is about to take away.
    turns_->libraryChanged();
    regenerateMirrorInBackground();
    autoSyncIfEnabled();
    if (statesWanted_) refreshStates();
  });
}

// The library's callback goes first, so a load can no longer start work on an object that is going
// away.
SkillsInjector::~SkillsInjector() {
  library_.setAfterLoad({});
  // A render on the worker ends at its next folder: going away joins it.
  stopRender_->store(true);
  dispatcher_.cancel(mirrorLook_);
  // The workers touch nothing of the injector's but the shared turns; their results, posted
  // still, are dropped.
  syncWork_.waitForWorkers();
}

// Only addresses are kept, so both objects must outlive the shared injector. The first shared()
// call fixes them for good; a later call here changes only the answer of mayChangeClients.
void SkillsInjector::configureShared(UserDefaults& defaults, Dispatcher& dispatcher,
                                     std::function<bool()> mayChangeClients) {
  skillsInjectorDefaults = &defaults;
  skillsInjectorDispatcher = &dispatcher;
  skillsInjectorMayChangeClients() = std::move(mayChangeClients);
}

SkillsInjector& SkillsInjector::shared() {
  if (!skillsInjectorDefaults || !skillsInjectorDispatcher) {
    throw std::logic_error("SkillsInjector::configureShared must be called before shared()");
  }
  static SkillsInjector injector(homeFolder(), AgentSkillManager::shared(), *skillsInjectorDefaults,
                                 *skillsInjectorDispatcher);
  // A static initialiser, so the hold is set once and not on each call of shared().
  static const bool held = [] {
    // Asked at each pass, so a later configuration holds too.
    injector.holdClientsUntil([] {
      const auto& mayChange = skillsInjectorMayChangeClients();
      return !mayChange || mayChange();
    });
    return true;
  }();
  (void)held;
  madeSharedInjector = &injector;
  return injector;
}

// Does nothing if the shared injector was never made. Sync workers are waited for in full, while a
// render is told to end early.
void SkillsInjector::waitForSharedWork() {
  if (!madeSharedInjector) return;
  madeSharedInjector->syncWork_.waitForWorkers();
  madeSharedInjector->endRenderForQuit();
}

// The flag must stay up until the worker has ended, and comes down afterwards so that a later
// render is not stopped at its start.
void SkillsInjector::endRenderForQuit() {
  stopRender_->store(true);
  work_.waitForWorkers();
  stopRender_->store(false);
}

// The pointers refer to the library's own entries: use them at once and do not keep them past a
// change of the library.
std::vector<const AgentSkill*> SkillsInjector::activeSkills() const {
  std::vector<const AgentSkill*> active;
  for (const auto& skill : library_.skills()) {
    if (skill.isActive) active.push_back(&skill);
  }
  return active;
}

// Callers that only remove, look for managed entries or find backups pass false, as they need no
// skill names and this saves working them out.
SkillLinker::Inputs SkillsInjector::linkerInputs(bool withNames) const {
  return {home_, mirrorURL_, targets_,
          withNames ? namesOf(activeSkills(), {}) : std::vector<std::string>(), backups_};
}

std::vector<SkillAction> SkillsInjector::plan(const SkillTarget& target) const {
  return SkillLinker(linkerInputs()).plan(target);
}

SkillSyncStatus SkillsInjector::status(const SkillTarget& target) const {
  return SkillLinker(linkerInputs()).status(target);
}

// For Codex this is <home>/.agent/backups/skills/Codex.
fs::path SkillsInjector::backupFolder(const SkillTarget& target) const {
  return home_ / ".agent" / "backups" / "skills" / target.id;
}

SkillSyncSummary SkillsInjector::inject(const SkillTarget& target,
                                        const std::set<std::string>& overwriteConflicts) {
  // A client that is not installed gets a summary of zeros, and the mirror is not even rendered.
  if (!existsFollowingLinks(target.baseDir)) return {};
  regenerateMirror();
  SkillLinker::Outcome outcome;
  {
    // The turn ends with this block, before observers are told, so one that starts folder work in
    // reply does not wait for a turn still held here.
    const SkillSyncTurns::Turn turn(*turns_, turns_->take());
    outcome = SkillLinker(linkerInputs()).link(target, overwriteConflicts);
  }
  if (outcome.touched) observers_.notify();
  if (statesWanted_) refreshStates();
  return outcome.summary;
}

SkillSyncSummary SkillsInjector::remove(const SkillTarget& target) {
  const SkillSyncSummary summary = removeQuietly(target);
  announceChange();
  return summary;
}

// Tells no observer, so a caller can remove from several clients and then call announceChange
// once.
SkillSyncSummary SkillsInjector::removeQuietly(const SkillTarget& target) {
  // An automatic pass running now would link again what goes here.
  turns_->stop();
  // Waits here until earlier work has finished; the stop above has to come first, as it cuts a
  // running automatic pass short.
  const SkillSyncTurns::Turn turn(*turns_, turns_->take());
  return SkillLinker(linkerInputs(false)).remove(target);
}

void SkillsInjector::announceChange() {
  observers_.notify();
  if (statesWanted_) refreshStates();
}

bool SkillsInjector::holdsManagedEntries(const SkillTarget& target) const {
  return SkillLinker(linkerInputs(false)).holdsManagedEntries(target);
}

int SkillsInjector::conflictCount(const SkillTarget& target) const {
  return static_cast<int>(conflictNames(target).size());
}

std::vector<std::string> SkillsInjector::conflictNames(const SkillTarget& target) const {
  std::vector<std::string> names;
  for (const auto& action : plan(target)) {
    // Only the user's own entries in this folder count; a skill kept by another client has a kind
    // of its own and is left out.
    if (action.kind == SkillActionKind::conflict) names.push_back(action.skillName);
  }
  return names;
}

std::optional<std::string> SkillsInjector::mostRecentBackupName(const SkillTarget& target) const {
  const auto newest = SkillLinker(linkerInputs(false)).newestBackup(target);
  if (!newest) return std::nullopt;
  return shownPath(*newest);
}

// --- The same off the main thread.

template <typename Result>
void SkillsInjector::runSyncWork(std::function<Result(SkillSyncTurns&)> work,
                                 std::function<void(Result)> done) {
  // Counted until the result is handed to done, on the path without a thread as well.
  ++syncsInFlight_;
  // The place in the queue is taken here, so the work goes in the order it was asked for.
  const auto place = turns_->take();
  // Shared because two callbacks below hold it, the normal one and the one for a missing thread.
  auto finished =
      std::make_shared<std::function<void(Result)>>([this, done = std::move(done)](Result result) {
        --syncsInFlight_;
        done(std::move(result));
      });
  // The worker holds the turns by shared pointer and not through this. Its turn lasts until the
  // work returns, or until a failure has been logged.
  syncWork_.run(
      [turns = turns_, place, work = std::move(work)] {
        const SkillSyncTurns::Turn turn(*turns, place);
        try {
          return work(*turns);
        } catch (const std::exception& error) {
          // Nothing of a worker's may end the application; what it did not do is simply not
          // counted.
          appLog(std::string("[SkillsInjector] the skills sync stopped: ") + error.what());
          return Result{};
        }
      },
      [finished](Result result) { (*finished)(std::move(result)); },
      // No thread to run it: its turn passes now, and it ends as work that did nothing.
      [this, turns = turns_, place, finished] {
        // A place that was taken but neither used nor given back would hold up everything queued
        // behind it.
        turns->giveBack(place);
        work_.later([finished] { (*finished)(Result{}); });
      });
}

// Returns what the last finished look found, which is nothing before the first one ends; observers
// are told when that changes.
const std::map<std::string, SkillsInjector::TargetState>& SkillsInjector::knownStates() {
  if (!statesWanted_) {
    statesWanted_ = true;
    refreshStates();
  }
  return states_;
}

void SkillsInjector::refreshStates() {
  statesWanted_ = true;
  // Requests during a look collapse into one: three calls in a row make two looks, the running one
  // and a single repeat.
  if (looking_) {
    // What it reads may be from before the change: one more look follows it.
    lookAgain_ = true;
    return;
  }
  startLook();
}

// Reads every client's state in one queued job, so it never sees a client halfway through a sync.
void SkillsInjector::startLook() {
  looking_ = true;
  lookAgain_ = false;
  using States = std::map<std::string, TargetState>;
  runSyncWork<States>(
      [inputs = linkerInputs()](SkillSyncTurns&) {
        SkillLinker linker(inputs);
        States states;
        for (const auto& target : linker.targets()) {
          TargetState state;
          state.status = linker.status(target);
          // For a client that is not installed the plan stays empty and only the status is filled
          // in.
          if (state.status != SkillSyncStatus::clientMissing) {
            state.plan = linker.plan(target);
            state.holdsManagedEntries = linker.holdsManagedEntries(target);
          }
          states.emplace(target.id, std::move(state));
        }
        return states;
      },
      [this](States states) {
        looking_ = false;
        // This result may already be out of date, so it is dropped and only the repeat is stored.
        if (lookAgain_) {
          startLook();
          return;
        }
        // Unchanged states are not announced; otherwise an observer that refreshes in reply would
        // keep the looks going without end.
        if (states == states_) return;
        states_ = std::move(states);
        observers_.notify();
      });
}

void SkillsInjector::syncInBackground(const SkillTarget& target,
                                      std::set<std::string> overwriteConflicts, SyncDone done) {
  // Nothing would be linked from the mirror for a client that is not installed, so the render is
  // skipped, yet done is still called through the usual path.
  if (!existsFollowingLinks(target.baseDir)) {
    linkInBackground(target, std::move(overwriteConflicts), std::move(done));
    return;
  }
  // Counted as the sync's from now: the sheet shows it busy while the render runs.
  ++syncsInFlight_;
  afterRender([this, target, overwriteConflicts = std::move(overwriteConflicts),
               done = std::move(done)]() mutable {
    // The next call counts itself straight away through runSyncWork, so the sync does not appear
    // finished between render and link.
    --syncsInFlight_;
    linkInBackground(target, std::move(overwriteConflicts), std::move(done));
  });
}

void SkillsInjector::linkInBackground(const SkillTarget& target,
                                      std::set<std::string> overwriteConflicts, SyncDone done) {
  struct Linked {
    SkillLinker::Outcome outcome;
    SyncOutcome told;
    std::optional<fs::path> newestBackup;
  };
  // Noted together with the inputs: if it is 4 here and a load raises it to 5, the worker sees the
  // difference and stops.
  const auto libraryAsPlanned = turns_->libraryChanges();
  runSyncWork<Linked>(
      [inputs = linkerInputs(), target, overwriteConflicts,
       libraryAsPlanned](SkillSyncTurns& turns) {
        SkillLinker linker(inputs);
        Linked linked;
        // The job may have waited long in the queue, so the count is compared before the first
        // link and not only during linking.
        if (turns.libraryChanges() != libraryAsPlanned) {
          linked.outcome.stopped = true;
          return linked;
        }
        linked.outcome = linker.link(target, overwriteConflicts, [&turns, libraryAsPlanned] {
          return turns.libraryChanges() != libraryAsPlanned;
        });
        linked.told.summary = linked.outcome.summary;
        // Only the plug-in's message tells how it stands now.
        if (target.mode == SkillTargetMode::pluginBridge) {
          linked.told.status = linker.status(target);
        }
        linked.newestBackup = linker.newestBackup(target);
        return linked;
      },
      [this, target, overwriteConflicts, done = std::move(done)](Linked linked) mutable {
        if (linked.outcome.stopped) {
          // Planned with a library that changed since: planned again with the one there is.
          syncInBackground(target, std::move(overwriteConflicts), std::move(done));
          return;
        }
        if (linked.newestBackup) linked.told.newestBackup = shownPath(*linked.newestBackup);
        if (linked.outcome.touched) observers_.notify();
        refreshStates();
        if (done) done(linked.told);
      });
}

void SkillsInjector::removeInBackground(const SkillTarget& target, SyncDone done) {
  struct Removed {
    SyncOutcome told;
    std::optional<fs::path> newestBackup;
  };
  // An automatic pass running now would link again what goes here.
  turns_->stop();
  runSyncWork<Removed>(
      [inputs = linkerInputs(false), target](SkillSyncTurns&) {
        SkillLinker linker(inputs);
        Removed removed;
        removed.told.summary = linker.remove(target);
        // Looked up within the same turn, so it includes a backup made by this removal and none by
        // later work.
        removed.newestBackup = linker.newestBackup(target);
        return removed;
      },
      [this, done = std::move(done)](Removed removed) {
        if (removed.newestBackup) removed.told.newestBackup = shownPath(*removed.newestBackup);
        // Observers are told even when nothing was removed, unlike after linking, where only a
        // touched folder is announced.
        announceChange();
        if (done) done(removed.told);
      });
}

void SkillsInjector::runAutoPass() {
  // A pass that was already waiting when the sync was turned off, or held back, does nothing.
  if (defaults_.boolean(autoSyncKey) == false) return;
  if (mayChangeClients_ && !mayChangeClients_()) return;
  // Rendered once for every client, on the render's worker, where what the user changed in the
  // mirror is taken; the clients are linked only once it is done.
  ++autoPassesInFlight_;
  // The pass counts as under way during the render; linkAutoPass adds its own count right after
  // this one is taken off.
  afterRender([this] {
    --autoPassesInFlight_;
    linkAutoPass();
  });
}

void SkillsInjector::linkAutoPass() {
  // Turned off or held back while the render ran.
  if (defaults_.boolean(autoSyncKey) == false) return;
  if (mayChangeClients_ && !mayChangeClients_()) return;
  // Both counts are noted before the job is queued, so a load or stop that comes while it waits is
  // noticed too.
  const auto libraryAsPlanned = turns_->libraryChanges();
  const auto stopsAsPlanned = turns_->stops();
  ++autoPassesInFlight_;
  runSyncWork<bool>(
      [inputs = linkerInputs(), libraryAsPlanned, stopsAsPlanned](SkillSyncTurns& turns) {
        // A newer library has a pass of its own coming; a stop wants nothing linked.
        const auto stop = [&turns, libraryAsPlanned, stopsAsPlanned] {
          return turns.libraryChanges() != libraryAsPlanned || turns.stops() != stopsAsPlanned;
        };
        SkillLinker linker(inputs);
        bool touched = false;
        for (const auto& target : linker.targets()) {
          if (stop()) break;
          if (!existsFollowingLinks(target.baseDir)) continue;
          const auto current = linker.status(target);
          // A notLinked client has nothing to link and nothing linked, so it is passed over; a
          // synced one still goes through link.
          if (current != SkillSyncStatus::outOfSync && current != SkillSyncStatus::synced) continue;
          // The empty set names no conflict to overwrite, so an automatic pass leaves the user's
          // own entries alone.
          const auto outcome = linker.link(target, {}, stop);
          touched = touched || outcome.touched;
        }
        return touched;
      },
      [this](bool touched) {
        --autoPassesInFlight_;
        // One notice covers all clients, however many were changed.
        if (touched) observers_.notify();
        if (statesWanted_) refreshStates();
      });
}

// Stops a running automatic pass and then waits for the turn, which is kept as long as this object
// lives. Other folder work queues behind it meanwhile, so the holding thread must not call inject
// or remove itself.
SkillsInjector::ClientFoldersHold::ClientFoldersHold(std::shared_ptr<SkillSyncTurns> turns)
    : turns_(std::move(turns)) {
  turns_->stop();
  turn_ = std::make_unique<SkillSyncTurns::Turn>(*turns_, turns_->take());
}

SkillsInjector::ClientFoldersHold SkillsInjector::holdClientFolders() {
  return ClientFoldersHold(turns_);
}

std::string SkillsInjector::backupNamePattern(const SkillTarget& target) const {
  // For Codex this reads ~/.agent/backups/skills/Codex/<skill>.bak-…
  return shownPath(backupFolder(target)) + "/<skill>.bak-\u2026";
}

// Shortens a path under home: with home "/home/me/", "/home/me/.codex" becomes "~/.codex". The
// added slash keeps "/home/meadow" from matching, and a home of "/" shortens nothing.
std::string SkillsInjector::shownPath(const fs::path& path) const {
  std::string home = home_.string();
  while (home.size() > 1 && home.ends_with('/')) home.pop_back();
  const std::string text = path.string();
  if (home != "/" && text.starts_with(home + "/")) return "~" + text.substr(home.size());
  return text;
}

void SkillsInjector::autoSyncIfEnabled() {
  // Asked here so that no pass is scheduled while clients are held back, and again when the pass
  // runs, as the answer may change in between.
  if (mayChangeClients_ && !mayChangeClients_()) return;
  autoSync_.autoSyncIfEnabled();
}

void SkillsInjector::turnOffAutoSync() {
  // Written before the stop, so a pass that has yet to start finds the setting off, and the stop
  // ends one already linking.
  defaults_.setBoolean(autoSyncKey, false);
  turns_->stop();
}

// Moves the plug-in folder from its former name to the present one. The flag at the end is set on
// every path that gets there, also when there was nothing to move, so this runs once.
void SkillsInjector::migrateLegacyPluginDirIfNeeded() {
  if (defaults_.boolean(pluginMigratedKey) == true) return;
  const fs::path legacy = home_ / ".gemini/config/plugins/marrowby-skills";
  if (existsFollowingLinks(legacy)) {
    for (const auto& target : targets_) {
      if (target.id != "Antigravity") continue;
      std::error_code ignored;
      if (existsFollowingLinks(target.skillsDir)) {
        // When both folders exist the present one wins and the old one is deleted with its
        // contents.
        fs::remove_all(legacy, ignored);
      } else {
        // A rename does not create missing parent folders, so they are made first.
        SkillLinker::makeFolders(home_, target.skillsDir.parent_path());
        fs::rename(legacy, target.skillsDir, ignored);
        if (!ignored) {
          try {
            // Recorded only after a successful rename, so the record does not name a folder that
            // never came to be. A failure to record is logged and the moved folder stays.
            MadeEntries::recordFolder(home_, target.skillsDir);
          } catch (const FileError& failure) {
            appLog("[SkillsInjector] Couldn't record the folder " + target.skillsDir.string() +
                   ": " + failure.what());
          }
        }
      }
      break;
    }
  }
  defaults_.setBoolean(pluginMigratedKey, true);
}

}  // namespace varno
