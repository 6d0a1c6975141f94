#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "QuorlMCPStore/Trash/TrashedItem.hpp"

namespace varno {

// The store's Trash, <agent root>/.trash, as every program that keeps or reads records uses it.
// The records hold whole server entries (env values included), so the folder is the store's own:
// a link in its place is never followed (a writer replaces it by a folder of its own, a reader
// sees no records), nor is a link in a record's place, and records are readable by the user only.
// Every entry is named relative to the open folder, so a link swapped in later is not followed
// either.
class TrashFolder {
 public:
  // One record file that could be read: its file name without ".json" (the key the Trash acts
  // on, whatever its case) and its record.
  struct Record {
    std::string key;
    TrashedItem item;
  };

  explicit TrashFolder(std::filesystem::path trashURL) : trashURL_(std::move(trashURL)) {}

  const std::filesystem::path& url() const { return trashURL_; }

  // Writes `item` as <trash>/<id>.json (mode 0600), making the folder (mode 0700) when it is
  // missing and replacing a link in its place (the link's end is left untouched). Throws
  // FileError when the record cannot be written.
  void write(const TrashedItem& item) const;

  // The records that can be read, in the folder's listing order: only regular files ending in
  // ".json". Nullopt when the folder cannot be listed (missing, a link, unreadable).
  std::optional<std::vector<Record>> records() const;
  // The record of one key; nullopt when there is no readable regular file <key>.json.
  std::optional<TrashedItem> record(const std::string& key) const;
  // Removes <trash>/<key>.json itself (a link there too, not what it leads to). Gives false when
  // the key is no plain file name or the file could not be removed; a missing file is no failure.
  bool remove(const std::string& key) const;

  // The record file's name of a key exactly as given; nullopt when it is no plain file name.
  static std::optional<std::string> fileName(const std::string& key);

 private:
  std::filesystem::path trashURL_;
};

}  // namespace varno
