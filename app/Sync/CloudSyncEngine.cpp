#include "Sync/CloudSyncEngine.hpp"

#include <algorithm>
#include <map>

#include "QuorlMCPStore/Ranking/IndexableTool.hpp"
#include "Sync/SetupRecordSchema.hpp"

namespace varno {
namespace {

using Error = CloudRecordStoreError;

// The server records that a failed save reports as changed, by record name.
std::map<std::string, CloudRecord> serverRecordConflicts(const Error& error) {
  std::map<std::string, CloudRecord> conflicts;
  if (error.code == Error::Code::partialFailure && !error.perRecord.empty()) {
    for (const auto& [name, item] : error.perRecord) {
      if (item.code == Error::Code::serverRecordChanged && item.serverRecord) {
        conflicts.emplace(item.serverRecord->recordName, *item.serverRecord);
      }
    }
  } else if (error.code == Error::Code::serverRecordChanged && error.serverRecord) {
    conflicts.emplace(error.serverRecord->recordName, *error.serverRecord);
  }
  return conflicts;
}

std::optional<double> retryAfterSeconds(const Error& error) {
  if (error.retryAfterSeconds) return error.retryAfterSeconds;
  if (error.code == Error::Code::partialFailure) {
    for (const auto& [name, item] : error.perRecord) {
      if (item.retryAfterSeconds) return item.retryAfterSeconds;
    }
  }
  return std::nullopt;
}

std::string writerOf(const CloudRecord& record) {
  const std::string* writer = record.string("deviceLastWriter");
  return writer != nullptr ? *writer : std::string();
}

}  // namespace

CloudSyncEngine::CloudSyncEngine(CloudRecordStore& store, TokenStore& tokens,
                                 UserDefaults& defaults, std::string deviceLastWriter,
                                 Options options)
    : store_(store),
      tokens_(tokens),
      defaults_(defaults),
      deviceLastWriter_(std::move(deviceLastWriter)),
      options_(std::move(options)) {}

bool CloudSyncEngine::isEnabled() const {
  return defaults_.boolean(options_.enabledKey).value_or(true);
}

void CloudSyncEngine::setEnabled(bool enabled) {
  defaults_.setBoolean(options_.enabledKey, enabled);
}

void CloudSyncEngine::ensureZone() {
  if (zoneEnsured_) return;
  store_.ensureZone(options_.zone);
  zoneEnsured_ = true;
}

void CloudSyncEngine::push(PortableSetup setup) {
  if (!isEnabled()) return;
  ensureZone();
  // A server that cannot run on another computer is left out by every other computer; its
  // record (plain values included) would only sit in the shared folder.
  std::erase_if(setup.servers, [](const PortableServer& server) {
    return server.portability.kind == Portability::Kind::localOnly;
  });
  setup.origin = Origin{setup.origin ? setup.origin->appVersion : std::string(), deviceLastWriter_};
  // The texts move from the setup into the records and from there into each chunk, so the push
  // holds them once.
  auto records = SetupRecordSchema::records(std::move(setup), options_.zone);
  for (auto start = records.begin(); start != records.end();) {
    const auto end =
        start + std::min(records.end() - start, static_cast<std::ptrdiff_t>(kChunkSize));
    saveResolvingConflicts(
        std::vector<CloudRecord>(std::make_move_iterator(start), std::make_move_iterator(end)));
    start = end;
  }
}

void CloudSyncEngine::saveResolvingConflicts(const std::vector<CloudRecord>& chunk) {
  if (chunk.empty()) return;
  try {
    store_.saveRecords(chunk);
    return;
  } catch (const Error& error) {
    // Conflicts come before a retry-after carried by the same error.
    const auto conflicts = serverRecordConflicts(error);
    if (!conflicts.empty()) {
      std::vector<CloudRecord> resolved;
      resolved.reserve(chunk.size());
      for (const auto& record : chunk) {
        const auto server = conflicts.find(record.recordName);
        resolved.push_back(server != conflicts.end() ? options_.resolver(record, server->second)
                                                     : record);
      }
      store_.saveRecords(resolved);
      return;
    }
    const auto wait = retryAfterSeconds(error);
    if (!wait) throw;
    options_.sleep(std::chrono::duration<double>(std::max(*wait, 0.0)));
  }
  store_.saveRecords(chunk);
}

PortableSetup CloudSyncEngine::pull() {
  if (!isEnabled()) throw SyncEngineError::disabled();
  ensureZone();
  const auto token = tokens_.load();
  // Each record is decoded as it arrives and then let go, so a pull holds one record beside the
  // setup it builds, however many changed. A record that does not read is left out and named,
  // so one bad record cannot cost the others; the token moves on only once every record was
  // handled, so a pull that fails fetches the same changes again.
  auto setup = SetupRecordSchema::emptySetup();
  const auto changes = store_.fetchEachChange(options_.zone, token, [&](CloudRecord record) {
    SetupRecordSchema::addSkippingUnreadable(std::move(record), setup);
  });
  SetupRecordSchema::sortLists(setup);
  setup.unreadableRecords.insert(setup.unreadableRecords.end(), changes.skipped.begin(),
                                 changes.skipped.end());
  tokens_.save(changes.token);
  return setup;
}

std::vector<std::string> CloudSyncEngine::pullEach(
    const std::function<void(PortableSetup part)>& each) {
  if (!isEnabled()) throw SyncEngineError::disabled();
  ensureZone();
  const auto token = tokens_.load();
  std::vector<std::string> unreadable;
  // The record's texts move into the part and the part moves on, so one record's item is held
  // once at a time, whatever the number of records.
  const auto changes = store_.fetchEachChange(options_.zone, token, [&](CloudRecord record) {
    PortableSetup part = SetupRecordSchema::emptySetup();
    SetupRecordSchema::addSkippingUnreadable(std::move(record), part);
    record = CloudRecord{};
    unreadable.insert(unreadable.end(), part.unreadableRecords.begin(),
                      part.unreadableRecords.end());
    part.unreadableRecords.clear();
    if (part.servers.empty() && part.namespaces.empty() && part.rules.empty() &&
        part.skills.empty() && part.requiredSecrets.empty()) {
      return;
    }
    each(std::move(part));
  });
  unreadable.insert(unreadable.end(), changes.skipped.begin(), changes.skipped.end());
  // Only once every part was handled: a pull that failed hands the same changes again.
  tokens_.save(changes.token);
  return unreadable;
}

CloudRecord CloudSyncEngine::lastWriterWins(const CloudRecord& local, const CloudRecord& server) {
  const auto oldest = CloudRecord::Date::min();
  const auto localDate = local.modified.value_or(oldest);
  const auto serverDate = server.modified.value_or(oldest);
  const bool localWins =
      localDate == serverDate ? !(writerOf(local) < writerOf(server)) : localDate > serverDate;
  CloudRecord result = server;
  if (localWins) {
    for (const auto& [key, value] : local.fields) result.fields[key] = value;
  }
  return result;
}

std::string CloudSyncEngine::defaultDeviceID(UserDefaults& defaults) {
  if (auto stored = defaults.string(kDeviceIDKey)) return *stored;
  std::string id = makeUuidText();
  defaults.setString(kDeviceIDKey, id);
  return id;
}

}  // namespace varno
