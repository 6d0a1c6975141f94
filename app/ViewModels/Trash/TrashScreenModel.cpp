/*
 * Turns the trash's records into searchable rows of text and passes the user's actions on to the
 * trash manager. Rows are worked out afresh on each call from the manager's items, the section's
 * search text and the retention setting, and a change in any of these is forwarded to this model's
 * observers. Relative times also age with no such change, so while the clock is followed a
 * repeating step compares the subtitles with the last ones and notifies only when they differ.
 */
#include "ViewModels/Trash/TrashScreenModel.hpp"

#include <algorithm>

#include "Managers/Support/RelativeTime.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno {
namespace {

constexpr std::string_view kSeparator = " \u00B7 ";
constexpr std::int64_t kLongestRetention = 3'650'000;

}  // namespace

TrashScreenModel::TrashScreenModel(AppModel& model, TrashManager& trash,
                                   ObservableUserDefaults& defaults, Clock now)
    : model_(model),
      trash_(trash),
      defaults_(defaults),
      now_(now ? std::move(now) : [] { return std::chrono::system_clock::now(); }) {
  // The callbacks registered here capture a bare `this`, so each token is kept for the destructor
  // to remove.
  modelToken_ = model_.addObserver([this](AppModel::Property property) {
    if (property == AppModel::Property::searchTexts) observers_.notify();
  });
  trashToken_ = trash_.addObserver([this] { observers_.notify(); });
  retentionToken_ =
      defaults_.addObserver(TrashManager::retentionDaysKey, [this] { observers_.notify(); });
}

// The pending clock step captures `this` as well, so it is cancelled along with the three
// observers.
TrashScreenModel::~TrashScreenModel() {
  setFollowsClock(false);
  model_.removeObserver(modelToken_);
  trash_.removeObserver(trashToken_);
  defaults_.removeObserver(retentionToken_);
}

std::string_view TrashScreenModel::label(TrashKind kind) {
  switch (kind) {
    case TrashKind::server:
      return "Server";
    case TrashKind::skill:
      return "Skill";
    case TrashKind::rule:
      return "Rule";
  }
  // Reached only for a value outside the enumerators.
  return "";
}

std::string_view TrashScreenModel::symbol(TrashKind kind) {
  switch (kind) {
    case TrashKind::server:
      return "server.rack";
    case TrashKind::skill:
      return "lightbulb";
    case TrashKind::rule:
      return "doc.text";
  }
  return "";
}

std::int64_t TrashScreenModel::retentionDays() const {
  return TrashManager::retentionDays(defaults_);
}

// Counts the whole trash, so a search that hides rows doesn't change the number.
std::string TrashScreenModel::countText() const {
  const auto count = trash_.items().size();
  return std::to_string(count) + (count == 1 ? " item" : " items") + " in Trash";
}

std::string TrashScreenModel::retentionDescription() const {
  const auto days = retentionDays();
  if (days < 1) return "Items are kept until you remove them.";
  return "Items are removed " + std::to_string(days) + " days after deletion.";
}

// Gives positions rather than items, so rows() can look up the key at the same position. A blank
// search keeps everything; otherwise the name or the kind's label must contain the text, whatever
// the case, so "serv" finds every server.
std::vector<std::size_t> TrashScreenModel::visibleIndices() const {
  const auto search = model_.searchText(AppSection::trash);
  const auto& items = trash_.items();
  const bool all = trimSpacesAndTabs(search).empty();
  const auto needle = unicodeLowercase(search);
  std::vector<std::size_t> visible;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (all || unicodeLowercase(items[i].name).find(needle) != std::string::npos ||
        unicodeLowercase(label(items[i].kind)).find(needle) != std::string::npos) {
      visible.push_back(i);
    }
  }
  return visible;
}

// Returns copies, which stay valid when the trash's own list changes.
std::vector<TrashedItem> TrashScreenModel::visibleItems() const {
  std::vector<TrashedItem> visible;
  for (const auto i : visibleIndices()) visible.push_back(trash_.items()[i]);
  return visible;
}

std::vector<TrashScreenModel::Row> TrashScreenModel::rows() const {
  const auto& items = trash_.items();
  // Runs parallel to the items; where it is shorter, the row falls back to the item's id.
  const auto& keys = trash_.keys();
  std::vector<Row> rows;
  for (const auto i : visibleIndices()) {
    const auto& item = items[i];
    // The record's key, not its id: a sync tool's copy of a record is a row of its own.
    rows.push_back({i < keys.size() ? keys[i] : item.id, item.kind, item.name,
                    std::string(symbol(item.kind)), subtitle(item),
                    "Restore this " + unicodeLowercase(label(item.kind))});
  }
  return rows;
}

// A note wins over the replaced mark, and that over plain deletion. A noted skill reads "Skill ·
// <note> · kept <time> · <purge text>".
std::string TrashScreenModel::subtitle(const TrashedItem& item) const {
  const RelativeTime relative(now_, RelativeTime::Style::full);
  // An item the application kept for the user says why ("edited in ~/.claude/skills/notes").
  const std::string how = item.note       ? *item.note + std::string(kSeparator) + "kept "
                          : item.replaced ? "replaced "
                                          : "deleted ";
  return std::string(label(item.kind)) + std::string(kSeparator) + how +
         relative.describe(item.deletedAt) + std::string(kSeparator) + purgeText(item);
}

std::string TrashScreenModel::purgeText(const TrashedItem& item) const {
  const auto days = retentionDays();
  if (days < 1) return "kept until you remove it";
  // A setting of thousands of years reads as such; larger ones would overflow the clock.
  const std::chrono::system_clock::time_point purge =
      item.deletedAt +
      std::chrono::seconds(std::min<std::int64_t>(days, kLongestRetention) * 86400);
  const auto now = now_();
  // An item can outlast its time, because it stays listed until a cleaning removes it. With 30
  // days' retention, one deleted 31 days ago gets this text, while one deleted 10 days ago gets a
  // time 20 days ahead.
  if (purge <= now) return "purging soon";
  return "purges " + RelativeTime(now_, RelativeTime::Style::full).describe(purge);
}

// Reads the retention at this moment, so a changed setting counts from the next time the screen
// appears.
void TrashScreenModel::appeared() { trash_.autoClean(retentionDays()); }

std::vector<std::string> TrashScreenModel::subtitles() const {
  std::vector<std::string> texts;
  for (const auto& row : rows()) texts.push_back(row.subtitle);
  return texts;
}

// Cancels first, so turning it on twice still leaves one chain of steps. The subtitles are
// recorded before the first step to give it something to compare with.
void TrashScreenModel::setFollowsClock(bool on) {
  trash_.dispatcher().cancel(clockStep_);
  clockStep_ = {};
  if (!on) return;
  shownSubtitles_ = subtitles();
  scheduleClockStep();
}

void TrashScreenModel::scheduleClockStep() {
  clockStep_ = trash_.dispatcher().postAfter(clockStep, [this] {
    clockStep_ = {};
    auto texts = subtitles();
    const bool changed = texts != shownSubtitles_;
    shownSubtitles_ = std::move(texts);
    // Scheduled before the observers run, so one that calls setFollowsClock(false) cancels this
    // new step and the chain really ends.
    scheduleClockStep();
    if (changed) observers_.notify();
  });
}

void TrashScreenModel::restore(const std::string& id) { trash_.restore(id); }

void TrashScreenModel::deleteNow(const std::string& id) {
  // The record goes before the reload, so the list is read again without it.
  trash_.removeRecordFile(id);
  trash_.reload();
}

void TrashScreenModel::empty() { trash_.empty(); }

}  // namespace varno
