#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "QuorlMCPStore/AtomicFile.hpp"
#include "QuorlMCPStore/FileStamp.hpp"

namespace varno {

// readFileIfExists, with the stamp of the file that was read (taken from the open descriptor).
struct StampedContent {
  std::string content;
  FileStamp stamp;
};
std::optional<StampedContent> readStampedFileIfExists(const std::filesystem::path& path);

// What was last decoded from each of a set of files, handed out again while the file's stamp
// is unchanged and was settled when it was read, so the result is always the one a fresh read
// would give. Files that fail to read or decode are not kept: they are read (and their failure
// thrown) every time. Safe to use from several threads; reads and decodes run unlocked.
template <typename Value>
class StampedFileCache {
 public:
  // `clock` gives the system time in nanoseconds (tests move it).
  explicit StampedFileCache(std::function<std::int64_t()> clock = realtimeNowNs)
      : clock_(std::move(clock)) {}

  // The decoded file, or nullptr when it does not exist. Throws FileError when it cannot be
  // read and whatever `decode` (std::string&& → Value) throws.
  template <typename Decode>
  std::shared_ptr<const Value> read(const std::filesystem::path& file, Decode&& decode) {
    // The stamp is only worth a system call when there is a settled entry to hold it against;
    // a first listing of thousands of files skips it.
    std::optional<Entry> kept;
    {
      std::lock_guard lock(mutex_);
      const auto found = entries_.find(file.native());
      if (found != entries_.end() && found->second.settled) kept = found->second;
    }
    // A settled stamp that still matches means the file is unchanged, whatever another thread
    // stored meanwhile.
    if (kept && FileStamp::ofPath(file) == kept->stamp) return kept->value;
    // Taken before the read: a stamp settled by then cannot hide a change made during it.
    const std::int64_t now = clock_();
    auto read = readStampedFileIfExists(file);
    if (!read) {
      forget(file);
      return nullptr;
    }
    auto value = std::make_shared<const Value>(decode(std::move(read->content)));
    std::lock_guard lock(mutex_);
    entries_.insert_or_assign(file.native(), Entry{read->stamp, read->stamp.settledAt(now), value});
    return value;
  }

  void forget(const std::filesystem::path& file) {
    std::lock_guard lock(mutex_);
    entries_.erase(file.native());
  }

  // Drops every entry whose file `keep` (the path's text → bool) turns down.
  template <typename Keep>
  void retainOnly(Keep&& keep) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const auto& entry) { return !keep(entry.first); });
  }

 private:
  struct Entry {
    FileStamp stamp;
    bool settled = false;
    std::shared_ptr<const Value> value;
  };

  const std::function<std::int64_t()> clock_;
  std::mutex mutex_;
  // Keyed by the path's text: a listing of thousands of files looks each one up, and comparing
  // std::filesystem::path values component by component cost more than reading the files.
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace varno
