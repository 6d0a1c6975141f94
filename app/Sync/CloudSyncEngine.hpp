#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "Sync/CloudRecordStore.hpp"
#include "Sync/SyncEngine.hpp"
#include "Sync/TokenStore.hpp"
#include "VarnoControlPlane/UserDefaults.hpp"

namespace varno {

// Synchronises the setup through a record store: a push saves the records of the local setup
// (without its local-only servers, which no other computer takes) in chunks of 200, resolving
// changed-record conflicts once or waiting out one retry-after; a pull returns what changed since
// the previous pull. Nothing is ever deleted, and deletions are never applied. Not safe to push and
// pull at once: the one caller runs them in turn.
class CloudSyncEngine final : public SyncEngine {
 public:
  using Resolver = std::function<CloudRecord(const CloudRecord& local, const CloudRecord& server)>;
  using Sleeper = std::function<void(std::chrono::duration<double>)>;

  static constexpr const char* kEnabledKey = "sync.cloud.enabled";
  static constexpr const char* kDeviceIDKey = "sync.cloud.deviceID";
  static constexpr const char* kChangeTokenKey = "sync.cloud.changeToken";
  static constexpr const char* kZone = "setup";
  static constexpr std::size_t kChunkSize = 200;

  struct Options {
    std::string enabledKey = kEnabledKey;
    std::string zone = kZone;
    Resolver resolver = lastWriterWins;
    Sleeper sleep = [](std::chrono::duration<double> wait) { std::this_thread::sleep_for(wait); };
  };

  CloudSyncEngine(CloudRecordStore& store, TokenStore& tokens, UserDefaults& defaults,
                  std::string deviceLastWriter, Options options);

  // The Boolean under the enabled key; on when there is none or it is not a Boolean.
  bool isEnabled() const override;
  // Stores the switch; the token, the zone and its records stay.
  void setEnabled(bool enabled) override;
  void push(PortableSetup setup) override;
  PortableSetup pull() override;
  // One record read, decoded and handed on at a time: a part never holds more than one record's
  // item, and parts that hold no item (the setup's own fields, a record that did not read) are
  // not handed on.
  std::vector<std::string> pullEach(const std::function<void(PortableSetup part)>& each) override;

  // The record to save when `local` met a changed `server` record: always the server's, with
  // the local fields copied over it when the local record is newer (equal dates: the greater or
  // equal "deviceLastWriter" wins). A record never saved counts as the oldest.
  static CloudRecord lastWriterWins(const CloudRecord& local, const CloudRecord& server);
  // The string under "sync.cloud.deviceID", made (a new UUID) and stored on first use.
  static std::string defaultDeviceID(UserDefaults& defaults);

 private:
  void ensureZone();
  void saveResolvingConflicts(const std::vector<CloudRecord>& chunk);

  CloudRecordStore& store_;
  TokenStore& tokens_;
  UserDefaults& defaults_;
  std::string deviceLastWriter_;
  Options options_;
  bool zoneEnsured_ = false;
};

}  // namespace varno
