#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Managers/Support/ObserverList.hpp"
#include "Sync/PlainSecretValues.hpp"
#include "Sync/PortableSetup.hpp"
#include "Sync/SecretSync.hpp"
#include "Sync/SyncEngine.hpp"

namespace varno {

class BackgroundWork;

// The Sync sheet's model: whether this computer takes part in setup sync, whether secrets
// sync, and one manual sync (push this computer's setup, pull what changed, add what is new).
// Nothing syncs unless "Sync now" is pressed; there is no timer and no observer of the store.
//
// One model per opening of the sheet, made by SyncSettingsBuilder; nothing of it is stored. Main
// thread only: the engine's and the secret sync's calls run on a worker, one operation at a
// time, and come back through the dispatcher. An operation outlives a sheet closed meanwhile: it
// runs to its end on this model (the callbacks hold it) and its result is shown nowhere.
class SyncSettingsModel : public std::enable_shared_from_this<SyncSettingsModel> {
 public:
  enum class Activity { idle, togglingSync, togglingSecrets, syncing };
  enum class Tint { secondary, tertiary, green, orange, red };

  // Takes the snapshot a push carries; main thread, never fails.
  using MakeSnapshot = std::function<PortableSetup()>;
  // What adding one part of a pull did, for the notice after the sync.
  struct PulledPart {
    // What was added, by name (servers, then rules by file name, then skills by stem).
    std::vector<std::string> added;
    // The servers among them stored off because an agent wrote them (not started).
    std::vector<std::string> keptOffForAgent;
    // The items left out that the user should hear about.
    std::vector<std::string> refused;
  };
  // Adds what one part of a pull brings (PulledAdditions); runs on the sync's worker, one part
  // after the other, so a pull never holds more than one. Throws on failure.
  using ApplyPulled = std::function<PulledPart(PortableSetup part)>;
  // Made on the main thread as a sync starts, with what it needs to know of the lists then.
  using MakeApplyPulled = std::function<ApplyPulled()>;
  // Says how long ago a moment was ("5 minutes ago").
  using DescribeMoment = std::function<std::string(std::chrono::system_clock::time_point moment)>;
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  struct Parts {
    // What the engine works on (its record and token stores): first, so it goes last.
    std::shared_ptr<void> keepAlive;
    std::unique_ptr<SyncEngine> engine;
    std::unique_ptr<SecretSync> secretSync;
    // Whether secrets are stored for syncing now.
    bool secretsEnabled = false;
    MakeSnapshot makeSnapshot;
    MakeApplyPulled makeApplyPulled;
    // Main thread, after every sync that got to pull, failed or not: the lists show what was
    // written.
    std::function<void()> publishPulled;
    // Without a shared folder nothing can sync: the switch and "Sync now" stay disabled.
    bool hasSharedFolder = false;
    // Whether a keyring here can sync secrets between computers; without one the secrets
    // switch stays off and disabled.
    bool secretsCanSync = false;
    // The secret-looking values a push would carry in plain text.
    std::vector<PlainSecretValue> plainSecrets;
  };

  static constexpr int sheetWidth = 460;
  static constexpr int sheetHeight = 540;
  static constexpr std::string_view headerSymbol = "arrow.triangle.2.circlepath";
  static constexpr std::string_view title = "Sync";
  static constexpr std::string_view subtitle =
      "Keep your servers, rules, and skills in step across your computers through the shared "
      "folder.";
  static constexpr std::string_view syncSwitchTitle = "Sync this computer to the shared folder";
  static constexpr std::string_view syncNote =
      "Per-device choice. Turning this **off** lets this computer keep its own setup while your "
      "other computers keep syncing among themselves \u2014 devices are allowed to differ. Turn "
      "it back on to rejoin.";
  static constexpr std::string_view secretsSymbol = "lock.shield.fill";
  // No keyring here moves vault items between computers, so there is no switch for it.
  static constexpr std::string_view secretsNote =
      "Vault secret values stay on each computer and are supplied on import.";
  static constexpr std::string_view syncNowTitle = "Sync now";
  static constexpr std::string_view syncingTitle = "Syncing\u2026";
  static constexpr std::string_view syncNowSymbol = "arrow.triangle.2.circlepath";
  static constexpr std::string_view syncNowNote =
      "Pushes this computer's setup to the shared folder, then adds what is new from your other "
      "computers. It never changes or deletes what this computer already has.";
  static constexpr std::string_view doneTitle = "Done";
  static constexpr std::string_view errorSymbol = "exclamationmark.triangle.fill";
  static constexpr std::string_view noticeSymbol = "exclamationmark.triangle";
  static constexpr std::string_view noFolderStatus =
      "Choose a shared folder in Settings \u25B8 Sync to sync.";
  static constexpr std::string_view offStatus = "Sync is off for this computer";
  static constexpr std::string_view neverStatus = "Not synced yet";
  static constexpr std::string_view lastSyncedPrefix = "Last synced ";
  static constexpr std::string_view syncFailedPrefix = "Sync failed: ";
  static constexpr std::string_view secretsFailedPrefix = "Secret sync change didn't complete: ";

  // `describe` defaults to the named relative time ("5 minutes ago", "yesterday"); `now` to the
  // system clock.
  static std::shared_ptr<SyncSettingsModel> make(Parts parts, BackgroundWork& work,
                                                 DescribeMoment describeMoment = {},
                                                 Clock now = {});
  SyncSettingsModel(const SyncSettingsModel&) = delete;
  SyncSettingsModel& operator=(const SyncSettingsModel&) = delete;

  // Runs after every change of what the sheet shows.
  ObserverList::Token addObserver(ObserverList::Observer observer) {
    return observers_.add(std::move(observer));
  }
  void removeObserver(ObserverList::Token token) { observers_.remove(token); }

  // Each starts only while nothing runs; otherwise it changes nothing at all.
  // Stores the switch through the engine and then shows what the engine reports.
  void setSyncEnabled(bool enabled);
  void setSecretsEnabled(bool enabled);
  // Snapshot, push, pull, add what is new. Does nothing while sync is off.
  void syncNow();

  bool syncEnabled() const { return syncEnabled_; }
  bool secretsEnabled() const { return secretsEnabled_; }
  Activity activity() const { return activity_; }
  const std::optional<std::chrono::system_clock::time_point>& lastSynced() const {
    return lastSynced_;
  }
  // The failure of the last operation, shown in red in the footer.
  const std::optional<std::string>& errorMessage() const { return errorMessage_; }
  // After a sync that added or left out items: what it added (addedNotice), then "Sync
  // finished: 1 item skipped — <its text>"; then, on lines of their own, the servers this
  // computer pushed that no other computer takes, with why (notSharedNotice).
  const std::optional<std::string>& notice() const { return notice_; }
  bool hasSharedFolder() const { return hasSharedFolder_; }
  // "These values are stored in plain text and will be included: <server> · <NAME>, …" for the
  // secret-looking values a push carries as they are; none when there are none.
  std::optional<std::string> plainSecretsText() const {
    return plainSecretsNotice(parts_.plainSecrets);
  }

  bool syncSwitchEnabled() const;
  bool syncSwitchBusy() const { return activity_ == Activity::togglingSync; }
  bool secretsSwitchEnabled() const;
  bool secretsSwitchBusy() const { return activity_ == Activity::togglingSecrets; }
  bool syncButtonEnabled() const;
  bool syncButtonBusy() const { return activity_ == Activity::syncing; }
  std::string_view syncButtonTitle() const;
  // The line beside "Sync now", worked out when asked (the relative time is not kept fresh by a
  // timer).
  std::string statusText() const;
  Tint statusTint() const;

  // "Sync finished: 1 item skipped — a" or "Sync finished: 2 items skipped — a; b"; each item
  // without control characters and cut after 160 bytes.
  static std::string skippedNotice(const std::vector<std::string>& skipped);
  // "Added: a, b, c" (in code-point order, the first addedShown names, then "…and <n> more"),
  // and on a line of its
  // own "Added off, until you switch it on — an agent wrote it: <names>" for the servers stored
  // off for that reason; none when nothing was added.
  static std::optional<std::string> addedNotice(const PulledPart& pulled);
  static constexpr std::size_t addedShown = 5;
  static constexpr std::string_view addedTitle = "Added: ";
  static constexpr std::string_view keptOffTitle =
      "Added off, until you switch it on \u2014 an agent wrote it: ";
  // The local-only servers of a pushed setup, which other computers leave out:
  // "Not shared from this computer:" and one "<name>: <reason>" line per server, the first
  // notSharedShown of them and then "…and <n> more"; none when every server travels.
  static std::optional<std::string> notSharedNotice(const std::vector<PortableServer>& pushed);
  static constexpr std::size_t notSharedShown = 3;
  static constexpr std::string_view notSharedTitle = "Not shared from this computer:";
  // The text after a failure's prefix: the error's own message.
  static std::string describe(const std::exception_ptr& error);

 private:
  SyncSettingsModel(Parts parts, BackgroundWork& work, DescribeMoment describeMoment, Clock now);

  // Moves to `activity` and clears the messages; false while another operation runs.
  bool begin(Activity activity);
  void finish();
  void finishSync(const std::exception_ptr& error, const std::vector<std::string>& skipped,
                  const PulledPart& pulled, const std::optional<std::string>& notShared);
  void changed() { observers_.notify(); }

  Parts parts_;
  BackgroundWork& work_;
  DescribeMoment describe_;
  Clock now_;
  bool hasSharedFolder_;
  bool syncEnabled_;
  bool secretsEnabled_;
  Activity activity_ = Activity::idle;
  std::optional<std::chrono::system_clock::time_point> lastSynced_;
  std::optional<std::string> errorMessage_;
  std::optional<std::string> notice_;
  ObserverList observers_;
};

}  // namespace varno
