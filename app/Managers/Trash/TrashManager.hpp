#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Managers/Support/ObserverList.hpp"
#include "Managers/Trash/TrashRestorer.hpp"
#include "Managers/Trash/TrashSink.hpp"
#include "QuorlMCPStore/Trash/TrashFolder.hpp"
#include "QuorlMCPStore/Trash/TrashPayload.hpp"
#include "QuorlMCPStore/Trash/TrashedItem.hpp"
#include "VarnoControlPlane/Dispatcher.hpp"
#include "VarnoControlPlane/UserDefaults.hpp"

namespace varno {

// Keeps what the user deletes (servers, skills, rules) as one record file per item in
// <agent root>/.trash, until it is restored, deleted for good, emptied or too old. The records on
// disk are the only state; `items` is the last reading of the folder.
//
// A listed item is known by its record's file name without ".json" (its key): the id for the
// records written here, something else for a copy a sync tool made of a record ("<id> (conflicted
// copy).json"), which holds the same id. Restore and delete act on the file of that key, so a
// copy is an item of its own and never stands in for, or removes, the record it copies.
//
// Belongs to the main thread. No operation throws or reports a failure to its caller (apart from
// the Booleans TrashSink needs); failures are logged or ignored. A new reading of the folder is
// published through the dispatcher, after the current main-thread work, so `items` reflects a
// change only once the dispatcher has run.
class TrashManager final : public TrashSink {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // The user-defaults key of the retention period in days; 0 or less keeps records until the
  // user deletes them.
  static constexpr std::string_view retentionDaysKey = "TrashRetentionDays";
  static constexpr std::int64_t defaultRetentionDays = 30;

  // Creates the folder when it is missing and reads it. `restorer` gives restored items back to
  // their managers; `now` defaults to the system clock.
  TrashManager(std::filesystem::path trashURL, Dispatcher& dispatcher, TrashRestorer& restorer,
               Clock now = {});
  TrashManager(const TrashManager&) = delete;
  TrashManager& operator=(const TrashManager&) = delete;

  // The application's trash in <agent root>/.trash, made on first use, restoring through the
  // shared managers. The application names its main-thread dispatcher once, before the first
  // use.
  static void configureShared(Dispatcher& dispatcher);
  static TrashManager& shared();

  // The retention period stored under "TrashRetentionDays": an integer (a fractional number is
  // cut to whole days), else 30.
  static std::int64_t retentionDays(const UserDefaults& defaults);

  const std::filesystem::path& trashURL() const { return trashURL_; }
  // The main-thread dispatcher the trash publishes through (screens schedule their own updates on
  // it).
  Dispatcher& dispatcher() const { return dispatcher_; }
  // Newest deletion first; records deleted in the same second keep the folder's listing order.
  const std::vector<TrashedItem>& items() const;
  // The key of each of `items`, in the same order.
  const std::vector<std::string>& keys() const;
  // Observers run on the dispatcher each time `items` is republished.
  ObserverList::Token addObserver(ObserverList::Observer observer);
  void removeObserver(ObserverList::Token token);

  // Writes a new record holding the encoded payload, then reloads. Gives whether the record was
  // written; a failure is logged ("TrashManager: failed to encode payload for <name>: …" or
  // "TrashManager: failed to write record for <name>: …").
  bool trash(TrashKind kind, const std::string& name, const ServerPayload& payload);
  bool trash(TrashKind kind, const std::string& name, const SkillPayload& payload);
  bool trash(TrashKind kind, const std::string& name, const RulePayload& payload);
  // The same with the payload already encoded; `replaced` when a newer item took its name (the
  // row says so, and restoring it puts it back in its place).
  bool trash(TrashKind kind, const std::string& name, std::string_view payloadBytes,
             bool replaced = false);

  // TrashSink, for the managers' delete operations.
  bool trashServer(const std::string& name, const ServerEntry& entry) override;
  bool trashSkill(const std::string& title, const std::string& filename,
                  const std::string& content,
                  const std::vector<SkillAsset>& files = {}) override;
  bool trashReplacedSkill(const std::string& title, const std::string& filename,
                          const std::string& content,
                          const std::vector<SkillAsset>& files) override;
  bool trashRule(const std::string& filename, const std::string& content, bool isActive,
                 bool isGlobal) override;

  // Rereads the folder and publishes the records that can be read; a folder that cannot be
  // listed publishes an empty list.
  void reload();

  // Gives the item of that key (from `items`, else read from its record file) back to its
  // manager: a deleted item under a free name, a replaced one in its place, the item now there
  // going to the Trash as replaced. That record is removed and the list reloaded only when the
  // manager took the item back; a record that cannot be read or whose payload cannot be decoded
  // stays, without any effect. The key is the record's file name as listed, exactly; an id not
  // listed may be given in any case.
  void restore(const std::string& key);

  // Deletes the record file of that key, then reloads.
  void deletePermanently(const std::string& key);
  // Deletes <trash>/<key>.json, the key exactly as given (a link there itself, not what it leads
  // to), when it exists; a key that is not one plain file name does nothing, a failure is
  // ignored. Does not reload.
  void removeRecordFile(const std::string& key);

  // Deletes the record file of every item now in `items`, copies included, then reloads. Files that
  // are not listed (unreadable records, other files, records written since) stay.
  void empty();

  // Deletes the records (read afresh from the folder) deleted more than `retentionDays` × 86400
  // seconds ago, and reloads when there was one. 0 or less does nothing.
  void autoClean(std::int64_t retentionDays);

 private:
  struct Published;

  // Encodes the payload (a failure is logged), then writes the record.
  template <typename Payload>
  bool trashEncoded(TrashKind kind, const std::string& name, const Payload& payload);
  bool write(TrashKind kind, const std::string& name, std::string payloadBytes, bool replaced);
  struct Listed {
    std::string key;
    TrashedItem item;
  };

  // The records that can be read, in listing order; none when the folder cannot be listed.
  std::vector<Listed> readRecords() const;
  std::optional<Listed> findItem(const std::string& key) const;
  bool giveBack(const TrashedItem& item);
  void ensureFolder() const;

  std::filesystem::path trashURL_;
  TrashFolder folder_;
  Dispatcher& dispatcher_;
  TrashRestorer& restorer_;
  Clock now_;
  // Shared with the work posted to the dispatcher, which may run after the manager is gone.
  std::shared_ptr<Published> published_;
};

}  // namespace varno
