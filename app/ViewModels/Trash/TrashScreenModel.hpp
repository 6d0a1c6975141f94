#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Managers/Support/ObservableUserDefaults.hpp"
#include "Managers/Support/ObserverList.hpp"
#include "Managers/Trash/TrashManager.hpp"
#include "ViewModels/Shell/AppModel.hpp"

namespace varno {

// The Trash section: the deleted servers, skills and rules, newest first, filtered by the
// section's search text, with how long they stay and when each one goes. Restore, delete now and
// empty go straight to the trash, which republishes its list a turn later; every text follows
// the trash's list, the search text and the retention setting as they change. Each showing first
// cleans the trash by the retention setting. Main thread only.
class TrashScreenModel {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // One trashed item as its row shows it.
  struct Row {
    // The key of the item's record (TrashManager::keys), which restore and delete act on.
    std::string id;
    TrashKind kind;
    std::string name;
    std::string symbol;
    // "Server · deleted 2 hours ago · purges in 3 weeks".
    std::string subtitle;
    // "Restore this server".
    std::string restoreHelp;

    friend bool operator==(const Row&, const Row&) = default;
  };

  static constexpr std::string_view emptySymbol = "trash";
  static constexpr std::string_view emptyTitle = "Nothing in the trash";
  static constexpr std::string_view emptyDescription =
      "Deleted servers, skills, and rules appear here and can be restored.";
  static constexpr std::string_view emptyTrashTitle = "Empty Trash";
  static constexpr std::string_view emptyTrashSymbol = "trash";
  static constexpr std::string_view restoreTitle = "Restore";
  static constexpr std::string_view deleteSymbol = "xmark.bin";
  static constexpr std::string_view deleteHelp = "Delete now (permanent)";

  // `now` defaults to the system clock; the relative texts are formed with it at each call.
  TrashScreenModel(AppModel& model, TrashManager& trash, ObservableUserDefaults& defaults,
                   Clock now = {});
  ~TrashScreenModel();
  TrashScreenModel(const TrashScreenModel&) = delete;
  TrashScreenModel& operator=(const TrashScreenModel&) = delete;

  static std::string_view label(TrashKind kind);
  static std::string_view symbol(TrashKind kind);

  // "TrashRetentionDays"; below 1 keeps items until the user removes them.
  std::int64_t retentionDays() const;

  // No item at all in the trash, whatever the search: no header, no list.
  bool showsEmptyState() const { return trash_.items().empty(); }
  // "1 item in Trash", "5 items in Trash": every item, not only the visible ones.
  std::string countText() const;
  std::string retentionDescription() const;
  // The trash's items in its order; all of them while the search text is blank (spaces and
  // tabs), else those whose name or kind label holds the lower-cased, untrimmed search text.
  std::vector<TrashedItem> visibleItems() const;
  std::vector<Row> rows() const;
  std::string subtitle(const TrashedItem& item) const;
  std::string purgeText(const TrashedItem& item) const;

  // The section came on screen: expired items are purged.
  void appeared();
  // While the section is on screen its relative times follow the clock: every second the rows'
  // texts are formed again, and the observers are told when one of them changed.
  void setFollowsClock(bool on);
  static constexpr std::chrono::seconds clockStep{1};
  // Restore and delete take a row's id.
  void restore(const std::string& id);
  // Removes the item's record for good, without asking.
  void deleteNow(const std::string& id);
  // Removes every listed item; the screen asks first.
  void empty();

  ObserverList::Token addObserver(ObserverList::Observer observer) {
    return observers_.add(std::move(observer));
  }
  void removeObserver(ObserverList::Token token) { observers_.remove(token); }

 private:
  // The positions in the trash's items of those the search shows.
  std::vector<std::size_t> visibleIndices() const;
  void scheduleClockStep();
  std::vector<std::string> subtitles() const;

  AppModel& model_;
  TrashManager& trash_;
  ObservableUserDefaults& defaults_;
  Clock now_;
  AppModel::Token modelToken_;
  ObserverList::Token trashToken_;
  ObserverList::Token retentionToken_;
  ObserverList observers_;
  DispatchToken clockStep_;
  // The row texts as last told, to tell the observers only of a change.
  std::vector<std::string> shownSubtitles_;
};

}  // namespace varno
