#pragma once

#include <filesystem>
#include <memory>

#include "Sync/CloudRecordStore.hpp"

namespace varno {

// The record store in the shared folder, used only while the folder is there: once it has gone
// (an unmounted drive, a folder deleted or moved away), every call fails with "The shared folder
// <path> is no longer available." instead of making the zone afresh where the folder was.
class SharedFolderRecordStore final : public CloudRecordStore {
 public:
  SharedFolderRecordStore(std::filesystem::path folder, std::unique_ptr<CloudRecordStore> store)
      : folder_(std::move(folder)), store_(std::move(store)) {}

  void ensureZone(const std::string& zone) override {
    checkFolder();
    store_->ensureZone(zone);
  }
  CloudRecordChanges fetchChanges(const std::string& zone,
                                  const std::optional<std::string>& since) override {
    checkFolder();
    return store_->fetchChanges(zone, since);
  }
  CloudRecordChanges fetchEachChange(const std::string& zone,
                                     const std::optional<std::string>& since,
                                     const std::function<void(CloudRecord)>& each) override {
    checkFolder();
    return store_->fetchEachChange(zone, since, each);
  }
  void saveRecords(const std::vector<CloudRecord>& records) override {
    checkFolder();
    store_->saveRecords(records);
  }

 private:
  void checkFolder() const {
    std::error_code error;
    if (!std::filesystem::is_directory(folder_, error)) {
      throw CloudRecordStoreError(
          CloudRecordStoreError::Code::other,
          "The shared folder " + folder_.string() + " is no longer available.");
    }
  }

  std::filesystem::path folder_;
  std::unique_ptr<CloudRecordStore> store_;
};

}  // namespace varno
