#include "Sync/FolderRecordStore.hpp"

#include <algorithm>
#include <map>
#include <vector>

#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Files/NoFollowFolder.hpp"
#include "QuorlMCPStore/Files/PathComponent.hpp"
#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "QuorlMCPStore/Ranking/IndexableTool.hpp"
#include "QuorlMCPStore/Records/RecordCoding.hpp"
#include "Sync/RecordJson.hpp"
#include "VarnoControlPlane/Sha256.hpp"

namespace varno {
namespace {

using Error = CloudRecordStoreError;

// A record as its file holds it.
struct StoredRecord {
  CloudRecord record;
  std::string writer;
};

std::string fileNameOf(const std::string& recordName) { return sha256Hex(recordName) + ".json"; }

bool isRecordFileName(const std::string& name) {
  if (name.size() != 64 + 5 || !name.ends_with(".json")) return false;
  return std::all_of(name.begin(), name.begin() + 64,
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The field's JSON, its texts moved in.
AnyCodable encodeField(CloudRecord::Field&& field) {
  AnyCodable json = AnyCodable::object();
  if (auto* text = std::get_if<std::string>(&field)) {
    json["string"] = std::move(*text);
  } else if (const auto* number = std::get_if<std::int64_t>(&field)) {
    json["int64"] = *number;
  } else {
    json["strings"] = std::move(std::get<std::vector<std::string>>(field));
  }
  return json;
}

// The string, moved out of the document: a skill's text is not copied again.
std::string takeString(AnyCodable& json, const std::string& path) {
  if (!json.is_string()) return coding::decodeString(json, path);  // throws the type error
  return std::move(json.get_ref<std::string&>());
}

CloudRecord::Field takeField(AnyCodable& json, const std::string& path) {
  coding::requireObject(json, path);
  if (const auto text = json.find("string"); text != json.end()) return takeString(*text, path);
  if (const auto* number = coding::optionalMember(json, "int64")) {
    return coding::decodeInt64(*number, path);
  }
  const auto list = json.find("strings");
  if (list == json.end() || !list->is_array()) {
    // Missing or not a list: the decoder's error.
    return coding::decodeStringList(coding::requiredMember(json, "strings", path), path);
  }
  std::vector<std::string> items;
  items.reserve(list->size());
  for (std::size_t index = 0; index < list->size(); ++index) {
    items.push_back(takeString((*list)[index], path + "[" + std::to_string(index) + "]"));
  }
  return items;
}

// The file's text; the record's texts move into the document written from, not copied.
std::string encodeRecord(StoredRecord&& stored) {
  CloudRecord& record = stored.record;
  AnyCodable json = AnyCodable::object();
  AnyCodable& fields = json["fields"] = AnyCodable::object();
  for (auto& [key, field] : record.fields) fields[key] = encodeField(std::move(field));
  record.fields.clear();
  json["recordType"] = std::move(record.recordType);
  json["recordName"] = std::move(record.recordName);
  json["modified"] = std::chrono::duration_cast<std::chrono::milliseconds>(
                         record.modified.value_or(CloudRecord::Date{}).time_since_epoch())
                         .count();
  json["changeTag"] = std::move(record.changeTag).value_or("");
  json["writer"] = std::move(stored.writer);
  return prettyJson(json, true);
}

// Whether the record holds each of `fields` with the same value already.
bool holdsFields(const CloudRecord& record,
                 const std::map<std::string, CloudRecord::Field>& fields) {
  return std::all_of(fields.begin(), fields.end(), [&](const auto& sent) {
    const auto held = record.fields.find(sent.first);
    return held != record.fields.end() && held->second == sent.second;
  });
}

// The record a file of the zone holds; nullopt when the file is missing, unreadable or no
// record. A link in the record's place is never read: the link is none of this store's records.
// A file over `limit` bytes throws NoFollowFolder::TooLarge.
std::optional<StoredRecord> readRecord(const NoFollowFolder& folder, const std::string& name,
                                       const std::string& zone,
                                       std::size_t limit = kMaxReadableFileSize) {
  std::optional<std::string> text;
  try {
    text = folder.read(name, limit);
  } catch (const NoFollowFolder::TooLarge&) {
    throw;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  try {
    if (!text) return std::nullopt;
    AnyCodable json = parseRecordJson(*text);
    text.reset();  // the parse holds it all now
    coding::requireObject(json, "");
    StoredRecord stored;
    CloudRecord& record = stored.record;
    record.recordType = coding::requiredString(json, "recordType", "");
    record.recordName = coding::requiredString(json, "recordName", "");
    record.zone = zone;
    coding::requireObject(coding::requiredMember(json, "fields", ""), "fields");
    for (auto& [key, field] : json["fields"].items()) {
      record.fields.emplace(key, takeField(field, "fields." + key));
    }
    record.modified =
        CloudRecord::Date(std::chrono::milliseconds(coding::requiredInt64(json, "modified", "")));
    record.changeTag = coding::requiredString(json, "changeTag", "");
    stored.writer = coding::requiredString(json, "writer", "");
    return stored;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The record name → change tag map of a token; empty (from the beginning) when it does not
// parse.
std::map<std::string, std::string> tagsOf(const std::optional<std::string>& token) {
  if (!token) return {};
  try {
    return coding::decodeStringMap(parseJson(*token), "");
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

FolderRecordStore::FolderRecordStore(std::filesystem::path folder, std::string deviceID,
                                     Clock clock, std::size_t maxRecordBytes)
    : folder_(std::move(folder)),
      deviceID_(std::move(deviceID)),
      clock_(std::move(clock)),
      maxRecordBytes_(maxRecordBytes) {}

NoFollowFolder FolderRecordStore::openZone(const std::string& zone, bool create) const {
  if (!isPlainPathComponent(zone)) {
    throw Error(Error::Code::other, "The zone name \"" + zone + "\" is not a folder name.");
  }
  const std::filesystem::path relative = std::filesystem::path("Records") / zone;
  try {
    if (auto folder = NoFollowFolder::open(folder_, relative, create)) return std::move(*folder);
    throw Error(Error::Code::other,
                "Could not open " + (folder_ / relative).string() + ": No such file or directory");
  } catch (const NoFollowFolder::LinkFound& link) {
    // Another computer's folder (or what was planted as one) is no zone of this store.
    throw Error(Error::Code::other, link.what());
  } catch (const FileError& problem) {
    throw Error(Error::Code::other, problem.what());
  }
}

void FolderRecordStore::ensureZone(const std::string& zone) { openZone(zone, true); }

CloudRecordChanges FolderRecordStore::fetchChanges(const std::string& zone,
                                                   const std::optional<std::string>& since) {
  std::vector<CloudRecord> records;
  auto changes = fetchEachChange(zone, since,
                                 [&](CloudRecord record) { records.push_back(std::move(record)); });
  std::sort(records.begin(), records.end(),
            [](const CloudRecord& a, const CloudRecord& b) { return a.recordName < b.recordName; });
  changes.records = std::move(records);
  return changes;
}

CloudRecordChanges FolderRecordStore::fetchEachChange(
    const std::string& zone, const std::optional<std::string>& since,
    const std::function<void(CloudRecord)>& each) {
  const auto folder = openZone(zone, false);
  const auto known = tagsOf(since);
  std::map<std::string, std::string> current;
  CloudRecordChanges changes;
  std::vector<NoFollowFolder::Entry> entries;
  try {
    entries = folder.entries();
  } catch (const FileError& problem) {
    throw Error(Error::Code::other, problem.what());
  }
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  for (const auto& entry : entries) {
    const std::string& name = entry.name;
    if (!isRecordFileName(name)) continue;
    if (entry.kind == NoFollowFolder::Kind::link) {
      changes.skipped.push_back(name + ": a link, and links in the sync folder are never followed");
      continue;
    }
    if (entry.kind != NoFollowFolder::Kind::file) continue;
    std::optional<StoredRecord> stored;
    try {
      // Only this one record is in memory: its file, its parse and the record itself.
      stored = readRecord(folder, name, zone, maxRecordBytes_);
    } catch (const NoFollowFolder::TooLarge& problem) {
      // Another computer's file, or one planted, past anything a setup item holds.
      const std::string what = problem.what();
      changes.skipped.push_back(name + ": " + what.substr(what.rfind(": ") + 2) +
                                ", more than any setup item holds");
      continue;
    }
    // A file under another record's name is a copy, not that record.
    if (!stored || fileNameOf(stored->record.recordName) != name) continue;
    const std::string& tag = *stored->record.changeTag;
    current[stored->record.recordName] = tag;
    const auto seen = known.find(stored->record.recordName);
    if ((seen != known.end() && seen->second == tag) || stored->writer == deviceID_) continue;
    each(std::move(stored->record));
  }
  for (const auto& [name, tag] : known) {
    if (current.count(name) == 0) changes.deletedNames.push_back(name);
  }
  AnyCodable token = AnyCodable::object();
  for (const auto& [name, tag] : current) token[name] = tag;
  changes.token = compactJson(token);
  return changes;
}

void FolderRecordStore::saveRecords(const std::vector<CloudRecord>& records) {
  std::vector<std::pair<std::string, Error>> failures;
  for (const auto& record : records) {
    try {
      const auto folder = openZone(record.zone, false);
      const auto name = fileNameOf(record.recordName);
      // A link in the record's place holds no record; the write below replaces the link itself.
      std::optional<StoredRecord> stored;
      try {
        // Held to the record limit like a pull: a file planted past it is never read.
        stored = readRecord(folder, name, record.zone, maxRecordBytes_);
      } catch (const NoFollowFolder::TooLarge&) {
        // Past anything this store writes: no record of ours, replaced like one.
      }
      if (stored && stored->record.recordName != record.recordName) stored.reset();
      if (stored && stored->record.recordType == record.recordType &&
          holdsFields(stored->record, record.fields)) {
        continue;
      }
      // The file's record becomes the next one: each record is held once here, besides the one
      // sent.
      StoredRecord next = stored ? std::move(*stored) : StoredRecord{};
      stored.reset();
      next.record.recordType = record.recordType;
      next.record.recordName = record.recordName;
      for (const auto& [key, field] : record.fields) next.record.fields[key] = field;
      next.record.modified = clock_();
      next.record.changeTag = makeUuidText();
      next.writer = deviceID_;
      folder.replace(name, encodeRecord(std::move(next)));
    } catch (const std::exception& problem) {
      failures.emplace_back(record.recordName, Error(Error::Code::other, problem.what()));
    }
  }
  if (failures.empty()) return;
  Error partial(Error::Code::partialFailure, std::to_string(failures.size()) + " of " +
                                                 std::to_string(records.size()) +
                                                 " records were not saved.");
  partial.perRecord = std::move(failures);
  throw partial;
}

}  // namespace varno
