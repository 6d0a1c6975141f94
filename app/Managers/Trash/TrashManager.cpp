#include "Managers/Trash/TrashManager.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "Managers/Home/AgentDirectoryManager.hpp"
#include "Managers/Support/AppLog.hpp"
#include "Managers/Trash/ManagerTrashRestorer.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Ranking/IndexableTool.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

Dispatcher* trashManagerDispatcher = nullptr;

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int64_t kLongestRetentionDays = 10000 * 366;

}  // namespace

struct TrashManager::Published {
  std::vector<TrashedItem> items;
  ObserverList observers;
};

TrashManager::TrashManager(fs::path trashURL, Dispatcher& dispatcher, TrashRestorer& restorer,
                           Clock now)
    : trashURL_(std::move(trashURL)),
      dispatcher_(dispatcher),
      restorer_(restorer),
      now_(now ? std::move(now) : Clock([] { return std::chrono::system_clock::now(); })),
      published_(std::make_shared<Published>()) {
  ensureFolder();
  reload();
}

void TrashManager::configureShared(Dispatcher& dispatcher) { trashManagerDispatcher = &dispatcher; }

TrashManager& TrashManager::shared() {
  if (!trashManagerDispatcher) {
    throw std::logic_error("TrashManager::configureShared must be called before shared()");
  }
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
    if (*days >= static_cast<double>(std::numeric_limits<std::int64_t>::max())) {
      return std::numeric_limits<std::int64_t>::max();
    }
    if (*days <= static_cast<double>(std::numeric_limits<std::int64_t>::min())) return 0;
    return static_cast<std::int64_t>(*days);
  }
  return defaultRetentionDays;
}

const std::vector<TrashedItem>& TrashManager::items() const { return published_->items; }

ObserverList::Token TrashManager::addObserver(ObserverList::Observer observer) {
  return published_->observers.add(std::move(observer));
}

void TrashManager::removeObserver(ObserverList::Token token) {
  published_->observers.remove(token);
}

template <typename Payload>
bool TrashManager::trashEncoded(TrashKind kind, const std::string& name, const Payload& payload) {
  try {
    return write(kind, name, payload.encoded());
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

bool TrashManager::trash(TrashKind kind, const std::string& name, std::string_view payloadBytes) {
  return write(kind, name, std::string(payloadBytes));
}

bool TrashManager::trashServer(const std::string& name, const ServerEntry& entry) {
  return trash(TrashKind::server, name, ServerPayload{name, entry});
}

bool TrashManager::trashSkill(const std::string& title, const std::string& filename,
                              const std::string& content) {
  return trash(TrashKind::skill, title, SkillPayload{filename, content});
}

bool TrashManager::trashRule(const std::string& filename, const std::string& content, bool isActive,
                             bool isGlobal) {
  return trash(TrashKind::rule, filename, RulePayload{filename, content, isActive, isGlobal});
}

bool TrashManager::write(TrashKind kind, const std::string& name, std::string payloadBytes) {
  ensureFolder();
  TrashedItem item;
  item.id = makeUuidText();
  item.kind = kind;
  item.name = name;
  item.deletedAt = std::chrono::floor<std::chrono::seconds>(now_());
  item.payload = std::move(payloadBytes);
  bool written = false;
  try {
    writeFileAtomically(trashURL_ / (item.id + ".json"), item.encoded());
    written = true;
  } catch (const std::exception& error) {
    appLog("TrashManager: failed to write record for " + name + ": " + error.what());
  }
  reload();
  return written;
}

void TrashManager::ensureFolder() const {
  // A failure shows up at the next write, which logs it.
  std::error_code ignored;
  fs::create_directories(trashURL_, ignored);
}

std::optional<TrashedItem> TrashManager::readRecord(const fs::path& file) const {
  try {
    return TrashedItem::decode(readFile(file));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::vector<TrashedItem> TrashManager::readRecords() const {
  std::vector<fs::path> files;
  std::error_code error;
  for (fs::directory_iterator it(trashURL_, error), end; !error && it != end; it.increment(error)) {
    if (it->path().extension() == ".json") files.push_back(it->path());
  }
  // A listing that failed part of the way gives nothing, like one that failed at once.
  if (error) return {};
  std::vector<TrashedItem> records;
  for (const auto& file : files) {
    if (auto record = readRecord(file)) records.push_back(std::move(*record));
  }
  return records;
}

void TrashManager::reload() {
  ensureFolder();
  auto records = readRecords();
  std::stable_sort(records.begin(), records.end(), [](const TrashedItem& a, const TrashedItem& b) {
    return a.deletedAt > b.deletedAt;
  });
  dispatcher_.post(
      [weak = std::weak_ptr<Published>(published_), records = std::move(records)]() mutable {
        const auto published = weak.lock();
        if (!published) return;
        published->items = std::move(records);
        published->observers.notify();
      });
}

std::optional<TrashedItem> TrashManager::findItem(const std::string& id) const {
  const auto key = upperCaseUuid(id);
  for (const auto& item : published_->items) {
    if (item.id == key) return item;
  }
  if (!isUuidText(key)) return std::nullopt;
  return readRecord(trashURL_ / (key + ".json"));
}

bool TrashManager::giveBack(const TrashedItem& item) {
  try {
    switch (item.kind) {
      case TrashKind::server: {
        const auto payload = ServerPayload::decode(item.payload);
        return restorer_.restoreServer(payload.name, payload.entry);
      }
      case TrashKind::skill: {
        const auto payload = SkillPayload::decode(item.payload);
        return restorer_.restoreSkill(payload.filename, payload.content);
      }
      case TrashKind::rule: {
        const auto payload = RulePayload::decode(item.payload);
        return restorer_.restoreRule(payload.filename, payload.content, payload.isActive,
                                     payload.isGlobal);
      }
    }
  } catch (const TrashRecordError&) {
    // A payload that cannot be decoded is left in the trash untouched.
  }
  return false;
}

void TrashManager::restore(const std::string& id) {
  const auto item = findItem(id);
  if (!item) return;
  if (!giveBack(*item)) return;
  removeRecordFile(item->id);
  reload();
}

void TrashManager::removeRecordFile(const std::string& id) {
  // Only a UUID names a record file; anything else could reach outside the trash folder.
  if (!isUuidText(id)) return;
  std::error_code ignored;
  fs::remove(trashURL_ / (upperCaseUuid(id) + ".json"), ignored);
}

void TrashManager::deletePermanently(const std::string& id) {
  removeRecordFile(id);
  reload();
}

void TrashManager::empty() {
  const auto items = published_->items;
  for (const auto& item : items) removeRecordFile(item.id);
  reload();
}

void TrashManager::autoClean(std::int64_t retentionDays) {
  if (retentionDays <= 0) return;
  const std::int64_t now =
      std::chrono::floor<std::chrono::seconds>(now_()).time_since_epoch().count();
  // Records hold years 0000 to 9999 only: a longer period reaches none of them (and would
  // overflow the cut-off).
  if (retentionDays > kLongestRetentionDays) return;
  const std::int64_t cutOff = now - retentionDays * kSecondsPerDay;
  bool anyOld = false;
  for (const auto& record : readRecords()) {
    if (record.deletedAt.time_since_epoch().count() >= cutOff) continue;
    anyOld = true;
    removeRecordFile(record.id);
  }
  if (anyOld) reload();
}

}  // namespace varno
