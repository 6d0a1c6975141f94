#include "Managers/Trash/TrashManager.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "Managers/Home/AgentDirectoryManager.hpp"
#include "Managers/Support/AppLog.hpp"
#include "Managers/Trash/ManagerTrashRestorer.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Files/PathComponent.hpp"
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
  std::vector<std::string> keys;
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

const std::vector<std::string>& TrashManager::keys() const { return published_->keys; }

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

std::vector<TrashManager::Listed> TrashManager::readRecords() const {
  std::vector<fs::path> files;
  std::error_code error;
  for (fs::directory_iterator it(trashURL_, error), end; !error && it != end; it.increment(error)) {
    if (it->path().extension() == ".json") files.push_back(it->path());
  }
  // A listing that failed part of the way gives nothing, like one that failed at once.
  if (error) return {};
  std::vector<Listed> records;
  for (const auto& file : files) {
    if (auto record = readRecord(file)) {
      records.push_back({file.stem().string(), std::move(*record)});
    }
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
    const auto published = weak.lock();
    if (!published) return;
    published->items = std::move(items);
    published->keys = std::move(keys);
    published->observers.notify();
  });
}

std::optional<std::string> TrashManager::recordFileName(const std::string& key) {
  // Only a plain name stays inside the trash folder; the records written here are named by their
  // id in upper case.
  const std::string name = (isUuidText(key) ? upperCaseUuid(key) : key) + ".json";
  if (key.empty() || !isPlainPathComponent(name)) return std::nullopt;
  return name;
}

std::optional<TrashManager::Listed> TrashManager::findItem(const std::string& key) const {
  const auto file = recordFileName(key);
  if (!file) return std::nullopt;
  const std::string stem = file->substr(0, file->size() - 5);
  const auto& keys = published_->keys;
  for (std::size_t i = 0; i < keys.size() && i < published_->items.size(); ++i) {
    if (keys[i] == stem) return Listed{stem, published_->items[i]};
  }
  if (auto record = readRecord(trashURL_ / *file)) return Listed{stem, std::move(*record)};
  return std::nullopt;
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

void TrashManager::restore(const std::string& key) {
  const auto listed = findItem(key);
  if (!listed) return;
  if (!giveBack(listed->item)) return;
  removeRecordFile(listed->key);
  reload();
}

void TrashManager::removeRecordFile(const std::string& key) {
  const auto file = recordFileName(key);
  if (!file) return;
  std::error_code ignored;
  fs::remove(trashURL_ / *file, ignored);
}

void TrashManager::deletePermanently(const std::string& key) {
  removeRecordFile(key);
  reload();
}

void TrashManager::empty() {
  const auto keys = published_->keys;
  for (const auto& key : keys) removeRecordFile(key);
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
    if (record.item.deletedAt.time_since_epoch().count() >= cutOff) continue;
    anyOld = true;
    removeRecordFile(record.key);
  }
  if (anyOld) reload();
}

}  // namespace varno
