// What programs learned about servers that could not be started or harvested.

#include <sys/stat.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Files/OwnFile.hpp"
#include "QuorlMCPStore/Files/PathComponent.hpp"
#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "QuorlMCPStore/Process/McpLog.hpp"
#include "QuorlMCPStore/Process/WorkCounters.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"
#include "QuorlMCPStore/Store/StoreReadCache.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

// Each record holds an excerpt of a reason and a few names: thousands of servers fit well
// within this. A larger file was not written by these programs, and is not read.
constexpr long long kMaxFileBytes = 4LL * 1024 * 1024;

// The file's object; nullopt when there is none (a link or anything but a regular file in its
// place is none: the file is Varno's own, and what a link leads to is not its record). Throws
// when its text cannot be read or is not a JSON object.
std::optional<AnyCodable> readRecords(const fs::path& file) {
  const std::optional<std::string> text = readOwnFileIfExists(file, kMaxFileBytes);
  if (!text) return std::nullopt;
  AnyCodable root = parseJson(*text);
  if (!root.is_object()) throw std::runtime_error("not a JSON object");
  return root;
}

// Reasons come from servers and may name what the user would not show everyone: readable by the
// user only, also when an older program made the file readable by all.
void writeRecords(const fs::path& file, const AnyCodable& root) {
  const auto folder = file.parent_path();
  if (!folder.empty() && !fs::exists(folder)) fs::create_directories(folder);
  writeFileAtomically(file, prettyJson(root, true), fs::perms::owner_read | fs::perms::owner_write);
  std::error_code error;
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write,
                  fs::perm_options::replace | fs::perm_options::nofollow, error);
}

bool ownerOnly(const fs::path& file) {
  std::error_code error;
  const fs::perms mode = fs::symlink_status(file, error).permissions();
  return !error && (mode & (fs::perms::group_all | fs::perms::others_all)) == fs::perms::none;
}

constexpr std::size_t kLongestKeptReason = DiscoveryRecord::kLongestKeptReason;

// Tidies each record, when `apply`, and tells whether any needs it: an older version's record
// (DiscoveryRecord::isOlder) is written as this version reads it, its reason replaced (one that
// cannot be read goes: it says nothing this version could show); a reason longer than this
// version keeps is cut to its excerpt (DiscoveryRecord::shownReason). Everything else in the file
// stays as it is, a newer version's records included.
bool tidyRecords(AnyCodable& root, bool apply) {
  bool changed = false;
  std::vector<std::string> unreadable;
  for (auto& [server, record] : root.items()) {
    if (DiscoveryRecord::isOlder(record)) {
      changed = true;
      if (!apply) break;
      try {
        record = DiscoveryRecord::fromJson(record).toJson();
      } catch (const std::exception&) {
        unreadable.push_back(server);
      }
      continue;
    }
    const auto reason = record.find("reason");
    if (reason == record.end() || !reason->is_string()) continue;
    const std::string& text = reason->get_ref<const std::string&>();
    if (text.size() <= kLongestKeptReason) continue;
    changed = true;
    if (!apply) break;
    *reason = DiscoveryRecord::shownReason(text);
  }
  for (const std::string& server : unreadable) root.erase(server);
  return changed;
}

// A file an older version wrote may be readable by all and hold whole reasons (a url as it was
// filled in, say): the first read makes it the user's alone and writes its records as this
// version reads them, rather than leaving that to the next change of each server's record, so
// no later listing shows what they said.
void tidyOlderFile(const StoreManager& store, const fs::path& file, AnyCodable& read) {
  if (ownerOnly(file) && !tidyRecords(read, false)) return;
  store.withFileLock(file, [&] {
    std::optional<AnyCodable> root = readRecords(file);  // as it is now, under the lock
    if (!root) return;
    const bool tidied = tidyRecords(*root, true);
    if (!tidied && ownerOnly(file)) return;
    writeRecords(file, *root);
  });
}

// A file this version cannot read (larger than it ever writes, not UTF-8, not a JSON object)
// may be an older version's, readable by all and holding whole reasons: it is replaced by an
// empty one the user alone can read, as a readable older file is tidied, and nothing of it is
// kept. Only what programs learned lives there, so it is learned anew.
void replaceUnreadableFile(const StoreManager& store, const fs::path& file) {
  store.withFileLock(file, [&] {
    try {
      (void)readRecords(file);  // as it is now, under the lock: another program may have
      return;                   // written it since
    } catch (const std::exception&) {
    }
    writeRecords(file, AnyCodable::object());
  });
}

// Whether the file surely holds no record of `server`, as it is now: read again only when it
// changed, since every start of a child asks. False when that cannot be told (the file cannot be
// read as a records object): the locked path then deals with it.
bool surelyNoRecordOf(const StoreManager& store, const fs::path& file, const std::string& server) {
  try {
    const auto names =
        storeReadCache(store.rootURL()).discoveryRecordNames.read(file, [](std::string&& text) {
          WorkCounters::countStartStateRead();
          if (text.size() > static_cast<std::size_t>(kMaxFileBytes)) {
            throw std::runtime_error("larger than the discovery state is written");
          }
          const AnyCodable root = parseJson(text);
          if (!root.is_object()) throw std::runtime_error("not a JSON object");
          std::set<std::string> held;
          for (auto it = root.begin(); it != root.end(); ++it) held.insert(it.key());
          return held;
        });
    return !names || !names->contains(server);
  } catch (const std::exception&) {
    return false;
  }
}

void logFailure(const std::string& what, const std::string& server, const std::exception& error) {
  mcpLog("[StoreManager] Couldn't " + what + " \"" + server +
         "\" in discovery_state.json: " + error.what());
}

// The stamp of the regular file at `file`, without following a link; nothing for anything else.
std::optional<FileStamp> regularFileStamp(const fs::path& file) {
  struct stat status {};
  if (::lstat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return FileStamp::of(status);
}

}  // namespace

void StoreManager::recordDiscoveryFailure(const std::string& server,
                                          const DiscoveryRecord& record) const {
  const fs::path file = discoveryStateURL();
  try {
    withFileLock(file, [&] {
      AnyCodable root = AnyCodable::object();
      try {
        if (std::optional<AnyCodable> read = readRecords(file)) root = std::move(*read);
      } catch (const std::exception&) {
        // Only what programs learned lives here: a damaged or oversized file is learned anew.
      }
      const AnyCodable value = record.toJson();
      if (root.contains(server) && root[server] == value && ownerOnly(file)) return;
      root[server] = value;
      writeRecords(file, root);
    });
  } catch (const std::exception& error) {
    logFailure("record", server, error);
  }
}

void StoreManager::forgetDiscoveryFailure(const std::string& server) const {
  const fs::path file = discoveryStateURL();
  std::error_code error;
  if (!fs::exists(file, error)) return;  // most stores: no failure was ever recorded
  // Asked after every start of a child, which mostly has no record: no lock, and no read of the
  // whole file unless it changed.
  if (surelyNoRecordOf(*this, file, server)) return;
  try {
    withFileLock(file, [&] {
      std::optional<AnyCodable> root;
      try {
        root = readRecords(file);
      } catch (const std::exception&) {
        // Nothing of it can be read, so nothing of it is kept.
        writeRecords(file, AnyCodable::object());
        return;
      }
      if (!root || root->erase(server) == 0) return;
      writeRecords(file, *root);
    });
  } catch (const std::exception& failure) {
    logFailure("forget", server, failure);
  }
}

// Every listing of the servers shows these records (the application's at each reload, the
// management server's at each call): read whole only when the file changed since.
std::map<std::string, DiscoveryRecord> StoreManager::readDiscoveryFailures() const {
  const fs::path file = discoveryStateURL();
  KeptDiscoveryRecords& kept = storeReadCache(rootURL()).discoveryRecords;
  const std::optional<FileStamp> before = regularFileStamp(file);
  if (before) {
    const std::lock_guard lock(kept.mutex);
    if (kept.stamp == before) return kept.records;
  }
  // Taken before the read: a stamp settled by then cannot hide a change made during it.
  const std::int64_t now = realtimeNowNs();
  WorkCounters::countDiscoveryRecordsRead();
  std::map<std::string, DiscoveryRecord> records = readDiscoveryRecordsNow();
  // Kept only when nothing (a tidy, a replacement, another program) changed the file meanwhile.
  const std::optional<FileStamp> after = regularFileStamp(file);
  const std::lock_guard lock(kept.mutex);
  if (before && after == before && before->settledAt(now)) {
    kept.stamp = before;
    kept.records = records;
  } else {
    kept.stamp.reset();
    kept.records.clear();
  }
  return records;
}

std::map<std::string, DiscoveryRecord> StoreManager::readDiscoveryRecordsNow() const {
  std::map<std::string, DiscoveryRecord> records;
  try {
    std::optional<AnyCodable> root = readRecords(discoveryStateURL());
    if (!root) return records;
    try {
      tidyOlderFile(*this, discoveryStateURL(), *root);
    } catch (const std::exception& error) {
      mcpLog(std::string("[StoreManager] Couldn't tidy discovery_state.json: ") + error.what());
    }
    for (auto it = root->begin(); it != root->end(); ++it) {
      try {
        records.emplace(it.key(), DiscoveryRecord::fromJson(it.value()));
      } catch (const std::exception&) {
        // Left out: a record this program cannot read says nothing it could show.
      }
    }
  } catch (const std::exception& error) {
    mcpLog(std::string("[StoreManager] Failed to read discovery_state.json: ") + error.what());
    try {
      replaceUnreadableFile(*this, discoveryStateURL());
    } catch (const std::exception& failure) {
      mcpLog(std::string("[StoreManager] Couldn't replace discovery_state.json: ") +
             failure.what());
    }
  }
  return records;
}

void StoreManager::forgetLearnedTools(const std::string& server) const {
  forgetDiscoveryFailure(server);
  if (!isPlainPathComponent(server)) return;  // no folder was ever written for it
  const fs::path folder = schemaDirURL(server);
  try {
    withFileLock(folder, [&] {
      std::error_code error;
      // As a harvest does: only the cache's own files go, anything else stays.
      for (fs::directory_iterator it(folder, error), end; !error && it != end;
           it.increment(error)) {
        std::error_code typeError;
        if (it->path().extension() == ".json" &&
            it->symlink_status(typeError).type() == fs::file_type::regular) {
          std::error_code removeError;
          if (!fs::remove(it->path(), removeError) && removeError) {
            mcpLog("[StoreManager] Couldn't remove the cached tool " + it->path().string() + ": " +
                   removeError.message());
          }
        }
      }
    });
  } catch (const std::exception& error) {
    mcpLog("[StoreManager] Couldn't forget the cached tools of \"" + server +
           "\": " + error.what());
  }
}

}  // namespace varno
