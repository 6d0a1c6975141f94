/*
 * Runs backups by handing a snapshot of the setup to the sink and publishing the outcome to
 * observers. While automatic backup is on, the change sources call scheduleAutoBackup, whose timer
 * ends in backupNow, the same path a manual request takes. Callbacks given to the sink, the
 * dispatcher and the sources are wrapped by whileAlive, so they do nothing once the coordinator is
 * gone.
 */
#include "Sync/Backup/BackupCoordinator.hpp"

#include "Managers/Rules/SystemRuleManager.hpp"
#include "Managers/Servers/MCPServerManager.hpp"
#include "Managers/Skills/AgentSkillManager.hpp"
#include "Managers/Vault/VaultManager.hpp"
#include "Sync/Backup/BackupError.hpp"
#include "Sync/Setup/SetupSnapshotter.hpp"

namespace varno {

namespace {

// Fits a manager that has its own addObserver and removeObserver; changesOf does the same for a
// bare ObserverList, such as the vault's.
template <typename Manager>
BackupCoordinator::ChangeSource managerChanges(Manager& manager) {
  return {[&manager](ObserverList::Observer observer) {
            return manager.addObserver(std::move(observer));
          },
          [&manager](ObserverList::Token token) { manager.removeObserver(token); }};
}

bool isUnavailable(const std::exception_ptr& error) {
  // No error (a listing that worked) must not reach rethrow_exception, whose null case is
  // undefined.
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const BackupError& backupError) {
    return backupError.kind() == BackupError::Kind::unavailable;
  } catch (...) {
    return false;
  }
}

}  // namespace

BackupCoordinator::BackupCoordinator(BackupProviding& sink, Snapshot snapshot,
                                     UserDefaults& defaults, Dispatcher& dispatcher,
                                     std::vector<ChangeSource> changes, Clock now)
    : sink_(sink),
      snapshot_(std::move(snapshot)),
      defaults_(defaults),
      dispatcher_(dispatcher),
      changes_(std::move(changes)),
      now_(now ? std::move(now) : Clock(std::chrono::system_clock::now)),
      lifetime_(std::make_shared<Lifetime>(Lifetime{this})) {
  // Assigned without publish, since nobody can observe yet; a flag that was never stored counts as
  // off.
  autoEnabled_ = defaults_.boolean(kAutoKey).value_or(false);
  if (autoEnabled_) startObserving();
}

BackupCoordinator::~BackupCoordinator() {
  stopObserving();
  // A callback in progress holds the Lifetime through its own lock, so the weak pointer alone
  // would not show that the owner is gone.
  lifetime_->owner = nullptr;
}

BackupCoordinator::ChangeSource BackupCoordinator::changesOf(ObserverList& observers) {
  return {
      [&observers](ObserverList::Observer observer) { return observers.add(std::move(observer)); },
      [&observers](ObserverList::Token token) { observers.remove(token); }};
}

std::vector<BackupCoordinator::ChangeSource> BackupCoordinator::setupChanges(
    MCPServerManager& servers, VaultManager& vault, SystemRuleManager& rules,
    AgentSkillManager& skills) {
  return {managerChanges(servers), changesOf(vault.observers), managerChanges(rules),
          managerChanges(skills)};
}

BackupCoordinator::Snapshot BackupCoordinator::defaultSnapshot(SetupSnapshotter& snapshotter) {
  return [&snapshotter] { return snapshotter.snapshot(SnapshotOptions{true, true, true}); };
}

template <typename Field, typename Value>
void BackupCoordinator::publish(Field& field, Value value) {
  // Comparing first keeps observers quiet when nothing changed, as when a new backup clears an
  // error that is already empty.
  if (field == value) return;
  field = std::move(value);
  observers_.notify();
}

template <typename Work>
auto BackupCoordinator::whileAlive(Work work) {
  // Captures the Lifetime weakly instead of `this`, and passes the live coordinator to `work`
  // ahead of the callback's own arguments.
  return [alive = std::weak_ptr<Lifetime>(lifetime_), work = std::move(work)](auto&&... args) {
    const auto lifetime = alive.lock();
    if (lifetime && lifetime->owner) work(*lifetime->owner, std::forward<decltype(args)>(args)...);
  };
}

void BackupCoordinator::setAutoEnabled(bool enabled) {
  if (enabled == autoEnabled_) return;
  defaults_.setBoolean(kAutoKey, enabled);
  if (enabled) {
    startObserving();
  } else {
    stopObserving();
  }
  // Comes last, so observers that react find the flag stored and the subscriptions already
  // switched.
  publish(autoEnabled_, enabled);
}

void BackupCoordinator::backupNow(BackupProviding::BackupDone done) {
  // A request during a running backup is dropped, not queued, and that includes one from the
  // timer.
  if (isBackingUp_) return;
  publish(isBackingUp_, true);
  publish(lastError_, std::optional<std::string>());
  // Taken before the sink starts, so the backup holds the setup as it was at this call.
  PortableSetup setup = snapshot_();
  sink_.backup(std::move(setup), whileAlive([done = std::move(done)](BackupCoordinator& self,
                                                                     std::exception_ptr error) {
                 if (error) {
                   self.publish(self.lastError_, std::optional(message(error)));
                 } else {
                   // Stored in the defaults, where lastBackupFolder reads it; a sink that names no
                   // folder leaves the earlier value.
                   if (auto folder = self.sink_.lastWrittenFolder()) {
                     self.defaults_.setString(kLastFolderKey, folder->string());
                   }
                   self.publish(self.lastBackupDate_, std::optional(self.now_()));
                 }
                 // Cleared before `done` runs, so `done` may start the next backup at once.
                 self.publish(self.isBackingUp_, false);
                 if (done) done(error);
               }));
}

std::optional<std::filesystem::path> BackupCoordinator::lastBackupFolder() const {
  const auto folder = defaults_.string(kLastFolderKey);
  return folder ? std::optional(std::filesystem::path(*folder)) : std::nullopt;
}

void BackupCoordinator::listBackups(std::function<void(std::vector<BackupItem>)> done) {
  sink_.listBackups(
      whileAlive([done = std::move(done)](BackupCoordinator& self, std::exception_ptr error,
                                          std::vector<BackupItem> items) {
        if (error) {
          if (!isUnavailable(error)) self.publish(self.lastError_, std::optional(message(error)));
          // Items that arrive with an error are discarded, so `done` is still called but with an
          // empty list.
          items.clear();
        }
        done(std::move(items));
      }));
}

void BackupCoordinator::probeAvailability(std::function<void(bool)> done) {
  probeFolder(
      [done = std::move(done)](std::optional<std::string> unavailable) { done(!unavailable); });
}

void BackupCoordinator::probeFolder(
    std::function<void(std::optional<std::string> unavailable)> done) {
  // The probe is a listing whose items are ignored. A failure of another kind, such as readFailed,
  // still counts as reachable.
  sink_.listBackups(
      whileAlive([done = std::move(done)](BackupCoordinator&, std::exception_ptr error,
                                          const std::vector<BackupItem>&) {
        done(isUnavailable(error) ? std::optional(message(error)) : std::nullopt);
      }));
}

std::string BackupCoordinator::message(const std::exception& error) {
  // Only a BackupError gets a text chosen by kind; other exceptions show their what().
  if (const auto* backupError = dynamic_cast<const BackupError*>(&error)) {
    switch (backupError->kind()) {
      case BackupError::Kind::writeFailed:
        return "Couldn't write the backup to the backup folder.\n" + backupError->text();
      case BackupError::Kind::readFailed:
        return "Couldn't read your backups.\n" + backupError->text();
      case BackupError::Kind::unavailable:
        return "The backup folder " + backupError->text() +
               " isn't available. Connect the drive it is on, or choose another folder in "
               "Settings.";
    }
  }
  return error.what();
}

// Needs a non-null error, as rethrowing null is undefined; the callers here test for one first.
std::string BackupCoordinator::message(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& caught) {
    return message(caught);
  } catch (...) {
    return "unknown error";
  }
}

void BackupCoordinator::startObserving() {
  // Dropping earlier subscriptions first means a repeated call cannot follow a source twice.
  stopObserving();
  for (const ChangeSource& source : changes_) {
    const auto token =
        source.add(whileAlive([](BackupCoordinator& self) { self.scheduleAutoBackup(); }));
    // The pointer leads into changes_, so that vector must not be resized or reassigned while
    // subscriptions exist.
    subscriptions_.emplace_back(&source, token);
  }
}

void BackupCoordinator::stopObserving() {
  for (const auto& [source, token] : subscriptions_) source->remove(token);
  subscriptions_.clear();
  // Also drops a backup still waiting for its delay, so switching off within the 5 seconds
  // prevents it.
  dispatcher_.cancel(pendingAutoBackup_);
  pendingAutoBackup_ = {};
}

void BackupCoordinator::scheduleAutoBackup() {
  if (!autoEnabled_) return;
  // Each change replaces the waiting timer: changes at 0, 3 and 6 seconds give one backup, at 11.
  dispatcher_.cancel(pendingAutoBackup_);
  pendingAutoBackup_ = dispatcher_.postAfter(kDebounce, whileAlive([](BackupCoordinator& self) {
                                               // This timer has fired, so its token is forgotten
                                               // before the backup starts.
                                               self.pendingAutoBackup_ = {};
                                               // A failure is already kept in lastError.
                                               self.backupNow();
                                             }));
}

}  // namespace varno
