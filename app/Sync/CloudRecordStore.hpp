#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Sync/CloudRecord.hpp"

namespace varno {

// A failure of the record store. `partialFailure` carries the errors of the records that failed
// (by record name); `serverRecordChanged` carries the record as the store holds it now; either
// may carry the seconds to wait before trying again.
class CloudRecordStoreError : public std::runtime_error {
 public:
  enum class Code { partialFailure, serverRecordChanged, other };

  CloudRecordStoreError(Code code, std::string message) : std::runtime_error(message), code(code) {}

  Code code;
  // By record name, in the order the store reported them.
  std::vector<std::pair<std::string, CloudRecordStoreError>> perRecord;
  std::optional<CloudRecord> serverRecord;
  std::optional<double> retryAfterSeconds;
};

// What changed in a zone since a change token.
struct CloudRecordChanges {
  std::vector<CloudRecord> records;
  std::vector<std::string> deletedNames;
  // The token to fetch from next time; nullopt for none.
  std::optional<std::string> token;
  // Entries of the zone left out without being read, each as "<entry>: <why>".
  std::vector<std::string> skipped;
};

// The database of the setup's records, as the sync engine sees it. Each call may block and may
// throw CloudRecordStoreError.
class CloudRecordStore {
 public:
  virtual ~CloudRecordStore() = default;
  // Creates the zone; an existing zone stays as it is.
  virtual void ensureZone(const std::string& zone) = 0;
  // The records changed since the token (nullopt: from the beginning) and the new token.
  virtual CloudRecordChanges fetchChanges(const std::string& zone,
                                          const std::optional<std::string>& since) = 0;
  // The same, handing each changed record to `each` as it comes instead of keeping them in the
  // answer's `records` (left empty): a store that reads one record at a time holds no more than
  // one. This one asks fetchChanges for them all.
  virtual CloudRecordChanges fetchEachChange(const std::string& zone,
                                             const std::optional<std::string>& since,
                                             const std::function<void(CloudRecord)>& each) {
    CloudRecordChanges changes = fetchChanges(zone, since);
    for (auto& record : changes.records) each(std::move(record));
    changes.records.clear();
    return changes;
  }
  // Saves the records; only the fields they hold are changed. Not atomic: a partial failure
  // names the records that were not saved.
  virtual void saveRecords(const std::vector<CloudRecord>& records) = 0;
};

}  // namespace varno
