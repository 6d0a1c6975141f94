/*
 * Stores deleted and replaced items as records in one folder, lists them, and hands them back
 * through a restorer. Trashing encodes the payload, wraps it in a record with a new id and the
 * current time, writes it and rereads the folder. A reread sorts the records and posts them to the
 * dispatcher, where the published lists are swapped and the observers told. Restoring looks the
 * record up, gives its payload back according to its kind, and removes the record only on success.
 */
#include "Managers/Trash/TrashManager.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "Managers/Home/AgentDirectoryManager.hpp"
#include "Managers/Support/AppLog.hpp"
#include "Managers/Trash/ManagerTrashRestorer.hpp"
#include "Managers/Trash/SkillPayloadFiles.hpp"
#include "QuorlMCPStore/Ranking/IndexableTool.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

// The shared manager binds to this dispatcher when it is first built, so one configured later is
// not picked up. Only the address is kept: the dispatcher must outlive the manager.
Dispatcher* trashManagerDispatcher = nullptr;

constexpr std::int64_t kSecondsPerDay = 86400;
// 3,660,000 days, counting each of 10000 years as a leap year. Multiplied by 86400 this is about
// 3.2 × 10^11 seconds, far inside 64 bits.
constexpr std::int64_t kLongestRetentionDays = 10000 * 366;

}  // namespace

// items[i] and keys[i] describe the same record, so the two lists must be replaced together.
struct TrashManager::Published {
  std::vector<TrashedItem> items;
  std::vector<std::string> keys;
  ObserverList observers;
};

TrashManager::TrashManager(fs::path trashURL, Dispatcher& dispatcher, TrashRestorer& restorer,
                           Clock now)
    : trashURL_(std::move(trashURL)),
      folder_(trashURL_),
      dispatcher_(dispatcher),
      restorer_(restorer),
      now_(now ? std::move(now) : Clock([] { return std::chrono::system_clock::now(); })),
      published_(std::make_shared<Published>()) {
  ensureFolder();
  // This first reading is posted like the later ones, so items() is empty until the dispatcher has
  // run it.
  reload();
}

void TrashManager::configureShared(Dispatcher& dispatcher) { trashManagerDispatcher = &dispatcher; }

TrashManager& TrashManager::shared() {
  if (!trashManagerDispatcher) {
    throw std::logic_error("TrashManager::configureShared must be called before shared()");
  }
  // Declared before the manager that refers to it: statics are destroyed in reverse order, so the
  // restorer outlives the manager.
  static ManagerTrashRestorer restorer;
  static TrashManager manager(AgentDirectoryManager::shared().agentRootURL() / ".trash",
                              *trashManagerDispatcher, restorer);
  return manager;
}

std::int64_t TrashManager::retentionDays(const UserDefaults& defaults) {
  if (const auto days = defaults.integer(retentionDaysKey)) return *days;
  if (const auto days = defaults.number(retentionDaysKey)) {
    // A value beyond the integers gives a period no record outlives, or none at all.
    if (std::isnan(*days)) return defaultRetentionDays;
    // The integer maximum converts to the double 2^63, one more than an integer can hold. Testing
    // with >= therefore also stops that value, whose cast below would be undefined.
    if (*days >= static_cast<double>(std::numeric_limits<std::int64_t>::max())) {
      return std::numeric_limits<std::int64_t>::max();
    }
    if (*days <= static_cast<double>(std::numeric_limits<std::int64_t>::min())) return 0;
    // The cast cuts toward zero: 7.9 gives 7, and 0.5 gives 0, which turns automatic cleaning off.
    return static_cast<std::int64_t>(*days);
  }
  return defaultRetentionDays;
}

const std::vector<TrashedItem>& TrashManager::items() const { return published_->items; }

const std::vector<std::string>& TrashManager::keys() const { return published_->keys; }

ObserverList::Token TrashManager::addObserver(ObserverList::Observer observer) {
  return published_->observers.add(std::move(observer));
}

void TrashManager::removeObserver(ObserverList::Token token) {
  published_->observers.remove(token);
}

template <typename Payload>
bool TrashManager::trashEncoded(TrashKind kind, const std::string& name, const Payload& payload) {
  // Nothing here checks that the kind fits the payload's type, yet giveBack chooses the decoder by
  // the kind, so callers must pass a matching pair.
  try {
    return write(kind, name, payload.encoded(), false);
  } catch (const std::exception& error) {
    appLog("TrashManager: failed to encode payload for " + name + ": " + error.what());
    return false;
  }
}

bool TrashManager::trash(TrashKind kind, const std::string& name, const ServerPayload& payload) {
  return trashEncoded(kind, name, payload);
}

bool TrashManager::trash(TrashKind kind, const std::string& name, const SkillPayload& payload) {
  return trashEncoded(kind, name, payload);
}

bool TrashManager::trash(TrashKind kind, const std::string& name, const RulePayload& payload) {
  return trashEncoded(kind, name, payload);
}

bool TrashManager::trash(TrashKind kind, const std::string& name, std::string_view payloadBytes,
                         bool replaced) {
  // The bytes are not decoded here. Ones that do not fit the kind are noticed only at a restore,
  // which then leaves the record where it is.
  return write(kind, name, std::string(payloadBytes), replaced);
}

bool TrashManager::trashServer(const std::string& name, const ServerEntry& entry) {
  return trash(TrashKind::server, name, ServerPayload{name, entry});
}

bool TrashManager::trashSkill(const std::string& title, const std::string& filename,
                              const std::string& content, const std::vector<SkillAsset>& files) {
  return trash(TrashKind::skill, title, skillPayload(filename, content, files));
}

bool TrashManager::trashReplacedSkill(const std::string& title, const std::string& filename,
                                      const std::string& content,
                                      const std::vector<SkillAsset>& files) {
  try {
    // trashEncoded marks its records as not replaced, so this call encodes the payload itself and
    // passes true.
    return write(TrashKind::skill, title, skillPayload(filename, content, files).encoded(), true);
  } catch (const std::exception& error) {
    appLog("TrashManager: failed to encode payload for " + title + ": " + error.what());
    return false;
  }
}

bool TrashManager::trashRule(const std::string& filename, const std::string& content, bool isActive,
                             bool isGlobal) {
  return trash(TrashKind::rule, filename, RulePayload{filename, content, isActive, isGlobal});
}

bool TrashManager::write(TrashKind kind, const std::string& name, std::string payloadBytes,
                         bool replaced) {
  TrashedItem item;
  // Each record gets its own id, so trashing the same name twice keeps both items.
  item.id = makeUuidText();
  item.kind = kind;
  item.name = name;
  item.deletedAt = std::chrono::floor<std::chrono::seconds>(now_());
  item.payload = std::move(payloadBytes);
  item.replaced = replaced;
  bool written = false;
  try {
    folder_.write(item);
    written = true;
  } catch (const std::exception& error) {
    appLog("TrashManager: failed to write record for " + name + ": " + error.what());
  }
  // Runs after a failed write too; the result tells only whether the record was written.
  reload();
  return written;
}

void TrashManager::ensureFolder() const {
  // Only the user reads the records. A failure, or a link in the folder's place, shows up at the
  // next write, which replaces the link and logs a failure.
  std::error_code ignored;
  // Parent folders get the default permissions; only the trash folder itself is made with 0700.
  // When it already exists, mkdir changes nothing.
  fs::create_directories(trashURL_.parent_path(), ignored);
  ::mkdir(trashURL_.c_str(), 0700);
}

std::vector<TrashManager::Listed> TrashManager::readRecords() const {
  std::vector<Listed> records;
  // value_or returns its own vector, which lives as long as the loop, so the records can be moved
  // out of it.
  for (auto& record : folder_.records().value_or(std::vector<TrashFolder::Record>{})) {
    records.push_back({std::move(record.key), std::move(record.item)});
  }
  return records;
}

void TrashManager::reload() {
  ensureFolder();
  auto records = readRecords();
  std::stable_sort(records.begin(), records.end(), [](const Listed& a, const Listed& b) {
    return a.item.deletedAt > b.item.deletedAt;
  });
  std::vector<TrashedItem> items;
  std::vector<std::string> keys;
  for (auto& record : records) {
    items.push_back(std::move(record.item));
    keys.push_back(std::move(record.key));
  }
  dispatcher_.post([weak = std::weak_ptr<Published>(published_), items = std::move(items),
                    keys = std::move(keys)]() mutable {
    // Holding the lock until the end also keeps the lists and observers alive if an observer
    // destroys the manager.
    const auto published = weak.lock();
    if (!published) return;
    published->items = std::move(items);
    published->keys = std::move(keys);
    // Comes after both assignments, so an observer reading items() and keys() sees a single
    // reading.
    published->observers.notify();
  });
}

std::optional<TrashManager::Listed> TrashManager::findItem(const std::string& key) const {
  // The key is the record's file name as listed, whatever its case: a record named by its id in
  // lower case is not the upper-case record of the same id beside it.
  const auto& keys = published_->keys;
  for (std::size_t i = 0; i < keys.size() && i < published_->items.size(); ++i) {
    if (keys[i] == key) return Listed{key, published_->items[i]};
  }
  // A record written since the last published reading is not in the lists yet but can be read from
  // its file.
  if (auto record = folder_.record(key)) return Listed{key, std::move(*record)};
  // An id given in another case than its file's: the records written here are named in upper
  // case.
  if (isUuidText(key)) {
    const std::string upper = upperCaseUuid(key);
    if (upper != key) {
      // The upper-case key is returned with the item, so that restore removes the file that was
      // actually read.
      if (auto record = folder_.record(upper)) return Listed{upper, std::move(*record)};
    }
  }
  return std::nullopt;
}

bool TrashManager::giveBack(const TrashedItem& item) {
  // What a put-back finds in the item's place goes to the Trash first, as replaced.
  const TrashRestorer::KeepReplaced keep = [this](TrashKind kind, const std::string& name,
                                                  const std::string& payload) {
    // A false result from write tells the restorer that the current item was not kept, and that it
    // must not overwrite it.
    return write(kind, name, payload, true);
  };
  try {
    switch (item.kind) {
      case TrashKind::server: {
        // The name comes from the payload, not from the record: a skill's record carries its
        // title, while its payload holds the file name needed to restore it.
        const auto payload = ServerPayload::decode(item.payload);
        if (item.replaced) return restorer_.putBackServer(payload.name, payload.entry, keep);
        return restorer_.restoreServer(payload.name, payload.entry);
      }
      case TrashKind::skill: {
        const auto payload = SkillPayload::decode(item.payload);
        if (item.replaced) return restorer_.putBackSkill(payload, keep);
        return restorer_.restoreSkill(payload);
      }
      case TrashKind::rule: {
        const auto payload = RulePayload::decode(item.payload);
        if (item.replaced) {
          return restorer_.putBackRule(payload.filename, payload.content, payload.isActive,
                                       payload.isGlobal, keep);
        }
        return restorer_.restoreRule(payload.filename, payload.content, payload.isActive,
                                     payload.isGlobal);
      }
    }
  } catch (const TrashRecordError&) {
    // A payload that cannot be decoded is left in the trash untouched.
  }
  return false;
}

void TrashManager::restore(const std::string& key) {
  // This is a copy, so the item stays valid whatever a put-back's own writes do to the list.
  const auto listed = findItem(key);
  if (!listed) return;
  if (!giveBack(listed->item)) return;
  // Removed last, so an interruption between the two steps leaves the item in both places, not in
  // neither.
  removeRecordFile(listed->key);
  reload();
}

void TrashManager::removeRecordFile(const std::string& key) {
  // A failure is ignored: the record is listed again at the next reload.
  folder_.remove(key);
}

void TrashManager::deletePermanently(const std::string& key) {
  removeRecordFile(key);
  reload();
}

void TrashManager::empty() {
  const auto keys = published_->keys;
  for (const auto& key : keys) removeRecordFile(key);
  // One reload serves the whole batch, since removeRecordFile does not reload.
  reload();
}

void TrashManager::autoClean(std::int64_t retentionDays) {
  if (retentionDays <= 0) return;
  const std::int64_t now =
      std::chrono::floor<std::chrono::seconds>(now_()).time_since_epoch().count();
  // Records hold years 0000 to 9999 only: a longer period reaches none of them (and would
  // overflow the cut-off).
  if (retentionDays > kLongestRetentionDays) return;
  // With 30 days the cut-off lies 2,592,000 seconds before now. A record exactly that old is kept;
  // one a second older is deleted.
  const std::int64_t cutOff = now - retentionDays * kSecondsPerDay;
  bool anyOld = false;
  // Reads the disk because the published list may lag behind it. Unreadable records are not
  // returned, so they do not age out.
  for (const auto& record : readRecords()) {
    if (record.item.deletedAt.time_since_epoch().count() >= cutOff) continue;
    anyOld = true;
    removeRecordFile(record.key);
  }
  if (anyOld) reload();
}

}  // namespace varno
