#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Managers/Support/ObserverList.hpp"
#include "Sync/Backup/BackupItem.hpp"
#include "Sync/PlainSecretValues.hpp"
#include "ViewModels/Sync/BackupTint.hpp"

namespace varno {

class BackupCoordinator;

// The Backup sheet: the automatic-backup switch, "Back up now" with its status line, and the
// packs in the backup folder with "Restore" on each. Every action goes through the
// application's one coordinator, which the sheet only shows: it outlives the sheet, so an
// automatic backup runs whether or not the sheet is open. The sheet keeps only its view state
// (the list's state, "Backed up" after its own backup, the pack being restored) for as long as
// it is shown. Main thread only; a result that arrives after the sheet closed is dropped.
class BackupSheetModel {
 public:
  using TimePoint = std::chrono::system_clock::time_point;
  using TimeFormat = std::function<std::string(TimePoint)>;

  enum class ListPhase { loading, unavailable, available };

  // A symbol, a text and their colour: the status line, a placeholder's parts.
  struct Line {
    std::string symbol;  // empty: none
    std::string text;
    BackupTint tint = BackupTint::secondary;

    bool operator==(const Line&) const = default;
  };

  // The column in place of the list: the unavailable folder, or no packs yet.
  struct Placeholder {
    std::string symbol;
    BackupTint symbolTint = BackupTint::secondary;
    std::string title;
    std::string message;

    bool operator==(const Placeholder&) const = default;
  };

  struct Row {
    std::filesystem::path url;
    bool isLatest = false;
    std::string symbol;
    BackupTint symbolTint = BackupTint::secondary;
    // "Latest backup" (semibold, with the badge) or the pack's file name in full; a view cuts
    // it in the middle, never at the end, so the date and extension stay readable.
    std::string title;
    std::optional<std::string> badge;
    // The pack's date, abbreviated date and short time.
    std::string dateText;
    // Every row but the last has a divider under it.
    bool hasDivider = false;

    bool operator==(const Row&) const = default;
  };

  static constexpr std::string_view headerSymbol = "externaldrive";
  static constexpr std::string_view title = "Backup";
  static constexpr std::string_view subtitle =
      "Keep a copy of your servers, rules, and skills in the backup folder.";
  static constexpr std::string_view toggleTitle = "Automatically back up to the backup folder";
  static constexpr std::string_view infoSymbol = "lock.shield.fill";
  static constexpr std::string_view infoText =
      "Backups are full setups — your servers, rules, and skills (and optionally brand icons). "
      "They **never include vault secret values**; you re-supply your own keys when you restore.";
  static constexpr std::string_view debounceNote =
      "On a change, a single backup runs a few seconds later — a burst of edits is grouped into "
      "one.";
  static constexpr std::string_view backUpNowTitle = "Back up now";
  static constexpr std::string_view backUpNowSymbol = "arrow.up.to.line";
  static constexpr std::string_view backingUpTitle = "Backing up…";
  static constexpr std::string_view listHeading = "Backups in the backup folder";
  static constexpr std::string_view refreshSymbol = "arrow.clockwise";
  static constexpr std::string_view refreshTooltip = "Refresh";
  static constexpr std::string_view loadingText = "Loading backups…";
  static constexpr std::string_view restoreTitle = "Restore";
  static constexpr std::string_view doneTitle = "Done";
  static constexpr std::string_view errorSymbol = "exclamationmark.triangle.fill";
  static constexpr std::string_view latestTitle = "Latest backup";
  static constexpr std::string_view latestBadge = "latest";

  // `age` says how long ago the last backup was ("5 minutes ago"); `date` writes a pack's date.
  // By default the system clock and the user's locale and time zone. `plainSecrets`: what a
  // backup would carry in plain text (plainSecretValues of the live setup).
  explicit BackupSheetModel(BackupCoordinator& coordinator, TimeFormat age = {},
                            TimeFormat date = {},
                            const std::vector<PlainSecretValue>& plainSecrets = {});
  ~BackupSheetModel();
  BackupSheetModel(const BackupSheetModel&) = delete;
  BackupSheetModel& operator=(const BackupSheetModel&) = delete;

  // Told when what the sheet shows changed: its own state or the coordinator's.
  ObserverList::Token addObserver(ObserverList::Observer observer) {
    return observers_.add(std::move(observer));
  }
  void removeObserver(ObserverList::Token token) { observers_.remove(token); }

  // "These values are stored in plain text and will be included: <server> · <NAME>, …" for the
  // secret-looking values a backup carries as they are; none when there are none.
  const std::optional<std::string>& plainSecretsText() const { return plainSecretsText_; }

  // The sheet was shown: loads the list.
  void appear() { reloadList(); }
  // Probes the folder, then lists it. Overlapping reloads each end in their own result; the
  // last to finish decides.
  void reloadList();
  // A manual backup; on success "Backed up" and a fresh list, on failure the red message only.
  void backUpNow();
  // The switch: automatic backups for the whole application, stored with the coordinator.
  void setAutoEnabled(bool enabled);
  // "Restore" on a row: the Import sheet opens over this sheet for the pack, without a question.
  void restore(const std::filesystem::path& url);
  // The Import sheet closed; the list stays as it was.
  void importClosed();

  ListPhase listPhase() const { return phase_; }
  const std::vector<BackupItem>& items() const { return items_; }
  bool backedUpJustNow() const { return backedUpJustNow_; }
  const std::optional<std::filesystem::path>& restoreURL() const { return restoreURL_; }

  bool autoEnabled() const;
  // The switch still shows the stored value while the folder is unavailable.
  bool isToggleEnabled() const { return phase_ != ListPhase::unavailable; }

  bool isBackingUp() const;
  // "Backing up…" beside a spinner while a backup runs (automatic ones included), else
  // "Back up now".
  std::string_view backupButtonTitle() const;
  bool isBackupButtonEnabled() const;
  // Beside the button: "Backed up", "Last backup <age>" (", in another folder" when the list
  // shows another; the newest listed pack's age when no backup was made while the sheet is
  // open), "No backups yet" ("No backups in this folder yet"), or nothing.
  std::optional<Line> status() const;
  // Under the button row while the folder is unavailable: why (it names the folder).
  std::optional<std::string> unavailableHint() const;
  // Under the button row when the last backup went to another folder than the one listed (the
  // user chose another since): "Earlier backups are in <folder>."
  std::optional<std::string> earlierBackupsHint() const;
  // The line under the button row: the unavailable folder's, else the earlier backups'.
  std::optional<std::string> hint() const;

  bool showsRefresh() const { return phase_ == ListPhase::available && !items_.empty(); }
  // The unavailable or empty column; none while loading or listing packs.
  std::optional<Placeholder> placeholder() const;
  // One row per pack in the coordinator's order ("latest.varnopack" first, then newest first).
  std::vector<Row> rows() const;
  // The coordinator's last failure, two lines for a failed write or read.
  std::optional<std::string> errorText() const;

 private:
  template <typename Work>
  auto whileShown(Work work);
  void setPhase(ListPhase phase, std::vector<BackupItem> items = {});
  // Whether the list is of another folder than the one the last backup was written to.
  bool lastBackupElsewhere() const;
  // The newest modification date among the listed packs, when the list shows any.
  std::optional<BackupItem::Date> newestListedBackup() const;

  BackupCoordinator& coordinator_;
  std::optional<std::string> plainSecretsText_;
  TimeFormat age_;
  TimeFormat date_;
  ListPhase phase_ = ListPhase::loading;
  std::vector<BackupItem> items_;
  // The folder the list shows.
  std::optional<std::filesystem::path> listedFolder_;
  // Why the folder could not be reached, from the probe that found it so.
  std::string unavailableMessage_;
  bool backedUpJustNow_ = false;
  std::optional<std::filesystem::path> restoreURL_;
  ObserverList::Token coordinatorToken_ = 0;
  ObserverList observers_;
  // Results of the coordinator that arrive after the sheet closed find this gone.
  std::shared_ptr<BackupSheetModel*> self_;
};

}  // namespace varno
