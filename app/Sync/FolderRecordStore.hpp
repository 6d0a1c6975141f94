#pragma once

#include <filesystem>
#include <functional>

#include "QuorlMCPStore/Files/NoFollowFolder.hpp"
#include "Sync/CloudRecordStore.hpp"

namespace varno {

// The record database in a shared folder: the records of zone Z are files in
// <folder>/Records/Z/, one per record, named by the lowercase SHA-256 of the record name plus
// ".json", holding the record's type, name, typed fields, modification time (UTC milliseconds),
// change tag and the device id of its last writer.
//
// A save merges each record onto its file (the keys sent overwrite, the others stay), so there
// are never conflicts; a record whose fields would not change is not written at all. A change
// token maps each record name to the change tag it had; a pull returns the records whose tag
// moved, except those this device wrote last, which it has already. Files that are not records
// (a sync tool's conflict copies, hidden temporaries, unreadable files) are skipped, and so is
// a record file larger than any setup item (named in `CloudRecordChanges::skipped`).
//
// Other computers and their sync program write the folder too, so no link below it is followed:
// a link in a record's place is skipped by a pull (named in `CloudRecordChanges::skipped`) and
// replaced, not written through, by a save; a link in the place of Records/ or a zone folder
// fails the call. The folder itself is the user's choice and may be a link.
class FolderRecordStore final : public CloudRecordStore {
 public:
  using Clock = std::function<CloudRecord::Date()>;

  // No setup item comes near this; a record file past it is skipped by a pull, unread.
  static constexpr std::size_t defaultMaxRecordBytes = 8 * 1024 * 1024;

  FolderRecordStore(
      std::filesystem::path folder, std::string deviceID,
      Clock clock = [] { return std::chrono::system_clock::now(); },
      std::size_t maxRecordBytes = defaultMaxRecordBytes);

  void ensureZone(const std::string& zone) override;
  // Sorted by record name.
  CloudRecordChanges fetchChanges(const std::string& zone,
                                  const std::optional<std::string>& since) override;
  // One record file read, decoded and handed on at a time, in the order of the file names; a
  // file over the record limit is named in `skipped` without being read.
  CloudRecordChanges fetchEachChange(const std::string& zone,
                                     const std::optional<std::string>& since,
                                     const std::function<void(CloudRecord)>& each) override;
  void saveRecords(const std::vector<CloudRecord>& records) override;

 private:
  // The zone's folder, reached without following links; created when `create`.
  NoFollowFolder openZone(const std::string& zone, bool create) const;

  std::filesystem::path folder_;
  std::string deviceID_;
  Clock clock_;
  std::size_t maxRecordBytes_;
};

}  // namespace varno
