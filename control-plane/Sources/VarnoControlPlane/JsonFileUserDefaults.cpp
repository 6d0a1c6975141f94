/*
 * Serves settings from memory and mirrors them to a JSON file. The constructor loads the file; a
 * change updates the values under the lock, marks them dirty and calls persist(), which writes
 * snapshots until nothing is dirty. A setter that finds another thread writing returns at once, so
 * its change may reach the disk only after the call has returned.
 */
#include "VarnoControlPlane/JsonFileUserDefaults.hpp"

#include <system_error>

#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Files/HomeFolder.hpp"
#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "QuorlMCPStore/Process/McpLog.hpp"
#include "VarnoControlPlane/BackupRetention.hpp"

namespace fs = std::filesystem;

namespace varno {

JsonFileUserDefaults::JsonFileUserDefaults() : JsonFileUserDefaults(defaultPath()) {}

JsonFileUserDefaults::JsonFileUserDefaults(fs::path file) : file_(std::move(file)) {
  try {
    auto text = readFileIfExists(file_);
    // A missing file is not damage: the settings start empty and the first save makes no backup.
    if (!text) return;
    auto parsed = parseJson(*text);
    if (!parsed.is_object()) {
      throw JsonParseError("the top level is not an object");
    }
    // Assigned only after the check above, so a failure leaves the empty object in place.
    values_ = std::move(parsed);
  } catch (const std::exception& error) {
    damaged_ = true;
    mcpLog("[UserDefaults] Ignoring unusable settings file " + file_.string() + ": " +
           error.what());
  }
}

fs::path JsonFileUserDefaults::defaultPath() { return xdgConfigHome() / "Varno" / "defaults.json"; }

std::optional<AnyCodable> JsonFileUserDefaults::value(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto found = values_.find(std::string(key));
  if (found == values_.end()) return std::nullopt;
  return *found;
}

void JsonFileUserDefaults::setValue(std::string_view key, AnyCodable value) {
  {
    std::lock_guard lock(mutex_);
    values_[std::string(key)] = std::move(value);
    dirty_ = true;
  }
  // Called after the block has released the lock, because persist() takes the same non-recursive
  // mutex.
  persist();
}

void JsonFileUserDefaults::removeValue(std::string_view key) {
  {
    std::lock_guard lock(mutex_);
    // Removing a missing key changes nothing, so no write is started.
    if (values_.erase(std::string(key)) == 0) return;
    dirty_ = true;
  }
  persist();
}

// One thread at a time writes; a change made meanwhile is picked up by that thread's next round,
// so the last change always reaches the file and snapshots are written in order.
void JsonFileUserDefaults::persist() {
  {
    std::lock_guard lock(mutex_);
    if (persisting_) return;
    persisting_ = true;
  }
  for (;;) {
    AnyCodable snapshot;
    bool backUpFirst;
    {
      std::lock_guard lock(mutex_);
      // The dirty check and the release of the writer's role share one lock. A change is therefore
      // either seen here or finds persisting_ false and starts its own round.
      if (!dirty_) {
        persisting_ = false;
        return;
      }
      // Cleared before the write, so a change made during it sets the flag again and causes
      // another round. A failed write does not set it back; the values wait in memory for the next
      // change.
      dirty_ = false;
      snapshot = values_;
      backUpFirst = damaged_;
    }
    const bool written = writeSnapshot(snapshot, backUpFirst);
    std::lock_guard lock(mutex_);
    // The mark stays after a failure, so the next save tries the backup again.
    if (written && backUpFirst) damaged_ = false;
  }
}

bool JsonFileUserDefaults::writeSnapshot(const AnyCodable& snapshot, bool backUpFirst) {
  try {
    if (backUpFirst && fs::exists(file_)) {
      // An exception from the backup skips the write below, which leaves the unusable file as it
      // was.
      BackupRetention(5, std::chrono::hours(24 * 30)).backUp(file_);
    }
    std::error_code ignored;
    fs::create_directories(file_.parent_path(), ignored);
    // The user's settings, which they may keep with their other configuration: a link stays.
    writeFileAtomically(file_, prettyJson(snapshot, true), std::nullopt, AtLink::writeThrough);
    return true;
  } catch (const std::exception& error) {
    mcpLog("[UserDefaults] Couldn't save settings to " + file_.string() + ": " + error.what());
    return false;
  }
}

}  // namespace varno
