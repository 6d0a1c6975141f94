#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Managers/Support/ObserverList.hpp"
#include "Sync/Backup/BackupProviding.hpp"
#include "VarnoControlPlane/Dispatcher.hpp"
#include "VarnoControlPlane/UserDefaults.hpp"

namespace varno {

class AgentSkillManager;
class MCPServerManager;
class SetupSnapshotter;
class SystemRuleManager;
class VaultManager;

// Drives the backups of the whole setup: a backup on request, the availability probe and the
// listing the backup screen shows, and, while "varno.backup.auto" is on, an automatic backup
// 5 seconds after the last of a burst of changes to the servers, the vault, the rules or the
// skills. Runs one backup at a time. Its owner creates it and keeps it; automatic backups run
// only while it exists.
//
// Lives on the main thread: every call, observer and completion runs there. The sink, the
// user defaults, the dispatcher and the change sources must outlive it; a result that arrives
// after it went away is dropped. Observers hear after
// an actual change of autoEnabled, isBackingUp, lastBackupDate or lastError.
class BackupCoordinator {
 public:
  using Snapshot = std::function<PortableSetup()>;
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // One manager's change notifications, which fire after each change, never on subscribing.
  struct ChangeSource {
    std::function<ObserverList::Token(ObserverList::Observer)> add;
    std::function<void(ObserverList::Token)> remove;
  };

  static constexpr const char* kAutoKey = "varno.backup.auto";
  // Where the last backup went, kept across launches: the user may choose another folder.
  static constexpr const char* kLastFolderKey = "varno.backup.lastFolder";
  static constexpr std::chrono::seconds kDebounce{5};

  BackupCoordinator(BackupProviding& sink, Snapshot snapshot, UserDefaults& defaults,
                    Dispatcher& dispatcher, std::vector<ChangeSource> changes, Clock now = {});
  ~BackupCoordinator();
  BackupCoordinator(const BackupCoordinator&) = delete;
  BackupCoordinator& operator=(const BackupCoordinator&) = delete;

  static ChangeSource changesOf(ObserverList& observers);
  // The four managers whose changes the automatic backup follows, in this order.
  static std::vector<ChangeSource> setupChanges(MCPServerManager& servers, VaultManager& vault,
                                                SystemRuleManager& rules,
                                                AgentSkillManager& skills);
  // A snapshot of the live setup with every option on.
  static Snapshot defaultSnapshot(SetupSnapshotter& snapshotter);

  bool autoEnabled() const { return autoEnabled_; }
  // Stores the flag and starts or stops following changes; the same value changes nothing.
  // Switching on starts no backup by itself.
  void setAutoEnabled(bool enabled);
  bool isBackingUp() const { return isBackingUp_; }
  // The last success of this coordinator; none for a new one.
  const std::optional<std::chrono::system_clock::time_point>& lastBackupDate() const {
    return lastBackupDate_;
  }
  // The user's text of the last failure.
  const std::optional<std::string>& lastError() const { return lastError_; }
  // The Backups folder the last backup was written to (of this or an earlier launch), and the
  // one the last listing read; none when not known.
  std::optional<std::filesystem::path> lastBackupFolder() const;
  std::optional<std::filesystem::path> listedFolder() const { return sink_.lastListedFolder(); }

  ObserverList::Token addObserver(ObserverList::Observer observer) {
    return observers_.add(std::move(observer));
  }
  void removeObserver(ObserverList::Token token) { observers_.remove(token); }

  // One backup now. While one runs, returns at once without calling `done`. A failure is kept
  // in lastError (as message()) and handed to `done`.
  void backupNow(BackupProviding::BackupDone done = {});
  // The sink's list; empty on failure. A failure other than an unavailable folder sets
  // lastError; a success leaves lastError as it was.
  void listBackups(std::function<void(std::vector<BackupItem>)> done);
  // Whether the backup folder can be reached: false only for an unavailable folder. Never
  // touches lastError (the listing that follows reports other failures).
  void probeAvailability(std::function<void(bool)> done);
  // The same probe with the reason: none when the folder can be reached, else the user's text of
  // why not, which names the folder (a sheet shows it in place of a plain "unavailable").
  void probeFolder(std::function<void(std::optional<std::string> unavailable)> done);

  // The user's text for a failure.
  static std::string message(const std::exception& error);
  static std::string message(const std::exception_ptr& error);

 private:
  struct Lifetime {
    BackupCoordinator* owner;
  };

  void startObserving();
  void stopObserving();
  void scheduleAutoBackup();
  template <typename Field, typename Value>
  void publish(Field& field, Value value);
  // Runs `work` with the coordinator, unless it went away meanwhile.
  template <typename Work>
  auto whileAlive(Work work);

  BackupProviding& sink_;
  Snapshot snapshot_;
  UserDefaults& defaults_;
  Dispatcher& dispatcher_;
  std::vector<ChangeSource> changes_;
  Clock now_;

  bool autoEnabled_ = false;
  bool isBackingUp_ = false;
  std::optional<std::chrono::system_clock::time_point> lastBackupDate_;
  std::optional<std::string> lastError_;

  std::vector<std::pair<const ChangeSource*, ObserverList::Token>> subscriptions_;
  DispatchToken pendingAutoBackup_;
  ObserverList observers_;
  std::shared_ptr<Lifetime> lifetime_;
};

}  // namespace varno
