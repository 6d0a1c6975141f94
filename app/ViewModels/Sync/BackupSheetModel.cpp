/*
 * Drives the Backup sheet by combining the coordinator's state with a small view state of its own.
 * A reload sets the list to loading, asks the coordinator to probe the folder, and ends as
 * unavailable or with a listing; a successful manual backup starts another reload. Status, hints,
 * placeholder and rows are worked out on each call, so a view reads them again after a
 * notification. Coordinator results pass through whileShown, which drops them once the sheet is
 * gone.
 */
#include "ViewModels/Sync/BackupSheetModel.hpp"

#include "Managers/Support/RelativeTime.hpp"
#include "Support/DateTimeText.hpp"
#include "Sync/Backup/BackupCoordinator.hpp"
#include "Sync/PlainSecretValues.hpp"

namespace varno {
namespace {

constexpr std::string_view kBackedUpSymbol = "checkmark.circle.fill";
constexpr std::string_view kBackedUpText = "Backed up";
constexpr std::string_view kLastBackupPrefix = "Last backup ";
constexpr std::string_view kNoBackupsYet = "No backups yet";
constexpr std::string_view kNoBackupsHereYet = "No backups in this folder yet";
constexpr std::string_view kInAnotherFolder = ", in another folder";
constexpr std::string_view kEarlierBackupsPrefix = "Earlier backups are in ";
constexpr std::string_view kUnavailableSymbol = "externaldrive.badge.xmark";
constexpr std::string_view kUnavailableTitle = "The backup folder isn't available";
constexpr std::string_view kEmptySymbol = "tray";
constexpr std::string_view kEmptyMessage = "Turn on automatic backups, or press “Back up now”.";
constexpr std::string_view kLatestSymbol = "clock.badge.checkmark";
constexpr std::string_view kPackSymbol = "shippingbox";

// "Last backup " reads as a phrase: "5 minutes ago", "yesterday".
std::string describeAge(std::chrono::system_clock::time_point moment) {
  return RelativeTime(RelativeTime::Style::named).describe(moment);
}

}  // namespace

// The plain-text notice is built once here and does not follow later changes to the setup. A
// missing formatter is replaced by the default, so age_ and date_ can be called without a check.
BackupSheetModel::BackupSheetModel(BackupCoordinator& coordinator, TimeFormat age, TimeFormat date,
                                   const std::vector<PlainSecretValue>& plainSecrets)
    : coordinator_(coordinator),
      plainSecretsText_(plainSecretsNotice(plainSecrets)),
      age_(age ? std::move(age) : [](TimePoint moment) { return describeAge(moment); }),
      date_(date ? std::move(date) : [](TimePoint moment) { return abbreviatedDateTime(moment); }),
      self_(std::make_shared<BackupSheetModel*>(this)) {
  coordinatorToken_ = coordinator_.addObserver([this] { observers_.notify(); });
}

// The observer captures this model's address and the coordinator lives on, so it has to be removed
// here. Pending results hold a weak handle that expires with self_; the cleared pointer covers a
// handle locked at that moment.
BackupSheetModel::~BackupSheetModel() {
  coordinator_.removeObserver(coordinatorToken_);
  *self_ = nullptr;
}

// Wraps a coordinator callback so that it does nothing once the model is gone. The work receives
// the model as its first argument instead of capturing this, which could dangle by then.
template <typename Work>
auto BackupSheetModel::whileShown(Work work) {
  return [shown = std::weak_ptr<BackupSheetModel*>(self_),
          work = std::move(work)](auto&&... args) mutable {
    const auto self = shown.lock();
    if (self && *self) work(**self, std::forward<decltype(args)>(args)...);
  };
}

// Phase and items change together before observers hear of it. Without an items argument the list
// is emptied, so packs of an earlier listing do not stay behind while loading or unavailable.
void BackupSheetModel::setPhase(ListPhase phase, std::vector<BackupItem> items) {
  phase_ = phase;
  items_ = std::move(items);
  observers_.notify();
}

void BackupSheetModel::reloadList() {
  setPhase(ListPhase::loading);
  coordinator_.probeFolder(
      whileShown([](BackupSheetModel& self, std::optional<std::string> unavailable) {
        if (unavailable) {
          self.unavailableMessage_ = std::move(*unavailable);
          self.setPhase(ListPhase::unavailable);
          return;
        }
        // The listing gets a guard of its own, since the sheet can close between the two answers.
        self.coordinator_.listBackups(
            self.whileShown([](BackupSheetModel& shown, std::vector<BackupItem> items) {
              // Set before setPhase, whose notification makes views read texts that compare this
              // folder with the last backup's.
              shown.listedFolder_ = shown.coordinator_.listedFolder();
              shown.setPhase(ListPhase::available, std::move(items));
            }));
      }));
}

void BackupSheetModel::backUpNow() {
  // Cleared first, so that an earlier "Backed up" does not stand beside a run that fails.
  backedUpJustNow_ = false;
  observers_.notify();
  coordinator_.backupNow(whileShown([](BackupSheetModel& self, std::exception_ptr) {
    // A failure is already the coordinator's lastError, which the footer shows.
    if (self.coordinator_.lastError()) return;
    self.backedUpJustNow_ = true;
    self.reloadList();
  }));
}

void BackupSheetModel::setAutoEnabled(bool enabled) {
  if (!isToggleEnabled()) return;
  coordinator_.setAutoEnabled(enabled);
}

void BackupSheetModel::restore(const std::filesystem::path& url) {
  restoreURL_ = url;
  observers_.notify();
}

void BackupSheetModel::importClosed() {
  // Closing with no pack recorded is no change, so observers are not told.
  if (!restoreURL_) return;
  restoreURL_.reset();
  observers_.notify();
}

bool BackupSheetModel::autoEnabled() const { return coordinator_.autoEnabled(); }

bool BackupSheetModel::isBackingUp() const { return coordinator_.isBackingUp(); }

std::string_view BackupSheetModel::backupButtonTitle() const {
  return isBackingUp() ? backingUpTitle : backUpNowTitle;
}

bool BackupSheetModel::isBackupButtonEnabled() const {
  return !isBackingUp() && phase_ != ListPhase::unavailable;
}

// The first case that applies wins: a running backup hides the line, then come this sheet's own
// success, the coordinator's date, the newest listed pack and the "no backups" texts.
std::optional<BackupSheetModel::Line> BackupSheetModel::status() const {
  if (isBackingUp()) return std::nullopt;
  // The flag outlasts later automatic backups, so a failure among them has to hide it here.
  if (backedUpJustNow_ && !coordinator_.lastError()) {
    return Line{std::string(kBackedUpSymbol), std::string(kBackedUpText), BackupTint::green};
  }
  if (const auto& last = coordinator_.lastBackupDate()) {
    // The list shows another folder: the backup is not among its packs.
    return Line{{},
                std::string(kLastBackupPrefix) + age_(*last) +
                    (lastBackupElsewhere() ? std::string(kInAnotherFolder) : std::string()),
                BackupTint::secondary};
  }
  // The coordinator only knows the backups made while this sheet is open; a folder that already
  // holds packs has been backed up, so its newest pack dates the last backup instead of a "No
  // backups yet" over the list that shows them.
  if (const auto newest = newestListedBackup()) {
    return Line{{}, std::string(kLastBackupPrefix) + age_(*newest), BackupTint::secondary};
  }
  if (phase_ != ListPhase::unavailable) {
    return Line{
        {},
        std::string(lastBackupElsewhere() && items_.empty() ? kNoBackupsHereYet : kNoBackupsYet),
        BackupTint::tertiary};
  }
  return std::nullopt;
}

std::optional<BackupItem::Date> BackupSheetModel::newestListedBackup() const {
  if (phase_ != ListPhase::available) return std::nullopt;
  std::optional<BackupItem::Date> newest;
  for (const auto& item : items_) {
    // The distant past marks a date that could not be read and must not count as an age. Packs of
    // 1 May and 3 May and one undated give 3 May; undated packs alone give none.
    if (item.date == BackupItem::distantPast()) continue;
    if (!newest || item.date > *newest) newest = item.date;
  }
  return newest;
}

// Paths are compared in normal form, so "/backups/./daily" and "/backups/daily" count as one
// folder. The phase is checked because listedFolder_ keeps its value from an earlier listing
// during a reload.
bool BackupSheetModel::lastBackupElsewhere() const {
  const auto last = coordinator_.lastBackupFolder();
  return phase_ == ListPhase::available && last && listedFolder_ &&
         last->lexically_normal() != listedFolder_->lexically_normal();
}

std::optional<std::string> BackupSheetModel::earlierBackupsHint() const {
  if (!lastBackupElsewhere()) return std::nullopt;
  return std::string(kEarlierBackupsPrefix) + coordinator_.lastBackupFolder()->string() + ".";
}

std::optional<std::string> BackupSheetModel::hint() const {
  // At most one of the two exists: the first needs the unavailable phase, the second the available
  // one.
  if (auto unavailable = unavailableHint()) return unavailable;
  return earlierBackupsHint();
}

std::optional<std::string> BackupSheetModel::unavailableHint() const {
  if (phase_ != ListPhase::unavailable) return std::nullopt;
  return unavailableMessage_;
}

std::optional<BackupSheetModel::Placeholder> BackupSheetModel::placeholder() const {
  if (phase_ == ListPhase::unavailable) {
    return Placeholder{std::string(kUnavailableSymbol), BackupTint::secondary,
                       std::string(kUnavailableTitle), unavailableMessage_};
  }
  // The phase check matters: the items are empty while loading too, and would read as a folder
  // without backups.
  if (phase_ == ListPhase::available && items_.empty()) {
    return Placeholder{std::string(kEmptySymbol), BackupTint::tertiary,
                       std::string(lastBackupElsewhere() ? kNoBackupsHereYet : kNoBackupsYet),
                       std::string(kEmptyMessage)};
  }
  return std::nullopt;
}

std::vector<BackupSheetModel::Row> BackupSheetModel::rows() const {
  std::vector<Row> rows;
  if (phase_ != ListPhase::available) return rows;
  for (const auto& item : items_) {
    Row row;
    row.url = item.url;
    row.isLatest = item.isLatest;
    if (item.isLatest) {
      row.symbol = kLatestSymbol;
      row.symbolTint = BackupTint::accent;
      row.title = latestTitle;
      row.badge = std::string(latestBadge);
    } else {
      row.symbol = kPackSymbol;
      row.symbolTint = BackupTint::secondary;
      row.title = item.url.filename().string();
    }
    // A date that could not be read is left blank rather than written as year one.
    row.dateText = item.date == BackupItem::distantPast() ? std::string() : date_(item.date);
    // The last pack's row goes without, whichever row that is by identity.
    row.hasDivider = item.url != items_.back().url;
    rows.push_back(std::move(row));
  }
  return rows;
}

std::optional<std::string> BackupSheetModel::errorText() const { return coordinator_.lastError(); }

}  // namespace varno
