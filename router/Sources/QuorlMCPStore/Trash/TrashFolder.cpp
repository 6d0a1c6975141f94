/*
 * Keeps trashed items as one JSON file per key in a folder reached through NoFollowFolder. Writing
 * creates the folder, or replaces a link in its place, before the record goes in; reading and
 * removing only use a folder that is already there. Keys pass through fileName before they touch
 * the disk. Readers turn failures into empty results, whereas write throws.
 */
#include "QuorlMCPStore/Trash/TrashFolder.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "QuorlMCPStore/Files/NoFollowFolder.hpp"
#include "QuorlMCPStore/Files/PathComponent.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

constexpr std::string_view kRecordExtension = ".json";

std::optional<NoFollowFolder> openExisting(const fs::path& trashURL) {
  try {
    return NoFollowFolder::open(trashURL.parent_path(), trashURL.filename(), false);
  } catch (const FileError&) {
    return std::nullopt;
  }
}

// The folder to write in. A link in its place (planted, or left by a tool that moved the folder)
// goes, and a folder of the store's own takes its place.
NoFollowFolder openForWriting(const fs::path& trashURL) {
  std::error_code error;
  // The error is ignored on purpose: if the parent is still missing, the mkdir below fails and its
  // message is thrown.
  fs::create_directories(trashURL.parent_path(), error);
  // EEXIST is accepted because the folder usually exists already; whether the thing there is a
  // link shows only when it is opened.
  if (::mkdir(trashURL.c_str(), 0700) != 0 && errno != EEXIST) {
    throw FileError("Couldn't create " + trashURL.string() + ": " + std::strerror(errno));
  }
  try {
    return *NoFollowFolder::open(trashURL.parent_path(), trashURL.filename(), true);
  } catch (const NoFollowFolder::LinkFound&) {
    // Only the link itself is removed; a folder that took its place meanwhile is not emptied.
    if (fs::is_symlink(fs::symlink_status(trashURL, error))) fs::remove(trashURL, error);
    if (::mkdir(trashURL.c_str(), 0700) != 0 && errno != EEXIST) {
      throw FileError("Couldn't create " + trashURL.string() + ": " + std::strerror(errno));
    }
    // Tried once only: a link that appears again at this point reaches the caller as an exception
    // instead of starting a loop.
    return *NoFollowFolder::open(trashURL.parent_path(), trashURL.filename(), true);
  }
}

// Gives nullopt for a file that is missing, unreadable or not decodable, so records() can skip one
// bad file and still return the others.
std::optional<TrashedItem> decodeRecord(const NoFollowFolder& folder, const std::string& name) {
  try {
    const auto text = folder.read(name);
    if (!text) return std::nullopt;
    return TrashedItem::decode(*text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> TrashFolder::fileName(const std::string& key) {
  const std::string name = key + std::string(kRecordExtension);
  // The empty key needs its own test, as the name checked beside it would be ".json" and no longer
  // empty.
  if (key.empty() || !isPlainPathComponent(name)) return std::nullopt;
  return name;
}

void TrashFolder::write(const TrashedItem& item) const {
  const auto name = fileName(item.id);
  if (!name) throw FileError("Couldn't write a trash record: \"" + item.id + "\" is no file name");
  // Encoded before the folder is opened, so a failure here leaves the disk untouched.
  const std::string text = item.encoded();
  openForWriting(trashURL_).replace(*name, text, 0600);
}

std::optional<std::vector<TrashFolder::Record>> TrashFolder::records() const {
  const auto folder = openExisting(trashURL_);
  if (!folder) return std::nullopt;
  std::vector<NoFollowFolder::Entry> entries;
  try {
    entries = folder->entries();
  } catch (const FileError&) {
    return std::nullopt;
  }
  std::vector<Record> found;
  for (const auto& entry : entries) {
    if (entry.kind != NoFollowFolder::Kind::file) continue;
    const fs::path name(entry.name);
    // Only the last extension counts: "a.b.json" is taken with key "a.b", while a file named just
    // ".json" has no extension for std::filesystem and is skipped.
    if (name.extension() != kRecordExtension) continue;
    if (auto item = decodeRecord(*folder, entry.name)) {
      // The key comes from the file name, not from the item's id, so that it leads back to this
      // very file in record() and remove().
      found.push_back({name.stem().string(), std::move(*item)});
    }
  }
  return found;
}

std::optional<TrashedItem> TrashFolder::record(const std::string& key) const {
  const auto name = fileName(key);
  if (!name) return std::nullopt;
  const auto folder = openExisting(trashURL_);
  if (!folder) return std::nullopt;
  return decodeRecord(*folder, *name);
}

bool TrashFolder::remove(const std::string& key) const {
  const auto name = fileName(key);
  if (!name) return false;
  const auto folder = openExisting(trashURL_);
  if (!folder) return true;
  try {
    folder->remove(*name);
    return true;
  } catch (const FileError&) {
    return false;
  }
}

}  // namespace varno
