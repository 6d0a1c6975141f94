#pragma once

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Files/FileStamp.hpp"

namespace varno {

// readFileIfExists, with the stamp of the file that was read (taken from the open descriptor).
struct StampedContent {
  std::string content;
  FileStamp stamp;
};
std::optional<StampedContent> readStampedFileIfExists(const std::filesystem::path& path);
// The same for `name` in the open folder `folderFd`, whose path is `path` (for messages).
// `limit` replaces kMaxReadableFileSize for a file whose kind can hold less.
std::optional<StampedContent> readStampedFileIfExistsAt(int folderFd, const char* name,
                                                        const std::string& path,
                                                        long long limit = kMaxReadableFileSize);

// What was last decoded from each of a set of files, handed out again while the file's stamp
// is unchanged and was settled when it was read, so the result is always the one a fresh read
// would give. Files that fail to read or decode are not kept: they are read (and their failure
// thrown) every time. Safe to use from several threads; reads and decodes run unlocked, and
// the entries are spread over several locks, so threads reading thousands of files side by side
// seldom wait on each other.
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
    return read(file.native(), std::forward<Decode>(decode));
  }

  // The same for a path given as its text: a listing of thousands of files need not build a
  // std::filesystem::path for each. `listing` (from beginListing) marks the file as read by
  // that listing.
  template <typename Decode>
  std::shared_ptr<const Value> read(const std::string& pathText, Decode&& decode,
                                    std::uint64_t listing = 0) {
    return readAt(AT_FDCWD, pathText.c_str(), pathText, std::forward<Decode>(decode), listing);
  }

  // The same for `name` in the open folder `folderFd`, `pathText` being the whole path: a
  // listing of a folder's files saves looking up every folder on the way for each of them.
  template <typename Decode>
  std::shared_ptr<const Value> readAt(int folderFd, const char* name, const std::string& pathText,
                                      Decode&& decode, std::uint64_t listing = 0) {
    Shard& shard = shardOf(pathText);
    // The stamp is only worth a system call when there is a settled entry to hold it against;
    // a first listing of thousands of files skips it.
    std::optional<Entry> kept;
    {
      std::lock_guard lock(shard.mutex);
      const auto found = shard.entries.find(pathText);
      if (found != shard.entries.end()) {
        found->second.listing = std::max(found->second.listing, listing);
        if (found->second.settled) kept = found->second;
      }
    }
    // A settled stamp that still matches means the file is unchanged, whatever another thread
    // stored meanwhile.
    if (kept && FileStamp::ofPathAt(folderFd, name) == kept->stamp) return kept->value;
    // Taken before the read: a stamp settled by then cannot hide a change made during it.
    const std::int64_t now = clock_();
    auto read = readStampedFileIfExistsAt(folderFd, name, pathText);
    if (!read) {
      std::lock_guard lock(shard.mutex);
      shard.entries.erase(pathText);
      return nullptr;
    }
    auto value = std::make_shared<const Value>(decode(std::move(read->content)));
    std::lock_guard lock(shard.mutex);
    shard.entries.insert_or_assign(pathText,
                                   Entry{read->stamp, read->stamp.settledAt(now), value, listing});
    return value;
  }

  void forget(const std::filesystem::path& file) {
    Shard& shard = shardOf(file.native());
    std::lock_guard lock(shard.mutex);
    shard.entries.erase(file.native());
  }

  // A listing reads the files it lists with the number this gives, then calls dropUnread with
  // it: files gone since an earlier listing are forgotten, so the cache never outgrows what is
  // there. Listings that overlap only cost each other a read: an entry keeps the latest mark.
  std::uint64_t beginListing() { return ++listings_; }
  void dropUnread(std::uint64_t listing) {
    for (Shard& shard : shards_) {
      std::lock_guard lock(shard.mutex);
      std::erase_if(shard.entries,
                    [&](const auto& entry) { return entry.second.listing < listing; });
    }
  }

  std::size_t size() {
    std::size_t count = 0;
    for (Shard& shard : shards_) {
      std::lock_guard lock(shard.mutex);
      count += shard.entries.size();
    }
    return count;
  }

 private:
  struct Entry {
    FileStamp stamp;
    bool settled = false;
    std::shared_ptr<const Value> value;
    std::uint64_t listing = 0;  // the latest listing that read the file
  };
  struct Shard {
    std::mutex mutex;
    // Keyed by the path's text: a listing of thousands of files looks each one up, and
    // comparing std::filesystem::path values component by component cost more than reading
    // the files.
    std::unordered_map<std::string, Entry> entries;
  };
  static constexpr std::size_t kShards = 32;

  Shard& shardOf(const std::string& pathText) {
    return shards_[std::hash<std::string>{}(pathText) % kShards];
  }

  const std::function<std::int64_t()> clock_;
  std::atomic<std::uint64_t> listings_{0};
  std::array<Shard, kShards> shards_;
};

}  // namespace varno
