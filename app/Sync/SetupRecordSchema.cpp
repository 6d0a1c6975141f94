/*
 * Turns a setup into named records with typed fields, and turns such records back into a setup.
 * Writing runs through recordsOf, which walks each list in name order by way of pointers and so
 * leaves the setup's own order alone. Reading runs through addSetupRecord, which chooses a reader
 * by record type and appends one item; the strict and the skipping entry points differ in how they
 * treat its exceptions. Writer and reader share field names, key prefixes and the meaning of an
 * empty string by convention alone, so a change on one side needs its counterpart on the other.
 */
#include "Sync/SetupRecordSchema.hpp"

#include <algorithm>
#include <type_traits>

#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"
#include "Sync/SetupJson.hpp"

namespace varno::SetupRecordSchema {
namespace {

// These type names are written into the records and compared again in addSetupRecord, so renaming
// one makes records already stored under the old name fail as an unknown type.
constexpr const char* kServer = "Server";
constexpr const char* kNamespace = "Namespace";
constexpr const char* kRule = "Rule";
constexpr const char* kSkill = "Skill";
constexpr const char* kSecretReq = "SecretReq";
constexpr const char* kMeta = "Meta";
constexpr const char* kMetaName = "meta:setup";
constexpr const char* kBadJson = "bad JSON";

// Stable, by the composed form's code points (not the user's locale).
template <typename Item, typename Key>
void sortByName(std::vector<Item>& items, const Key& key) {
  // Stability matters for equal names: duplicates keep the order in which their records were read.
  std::stable_sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
    return unicodeNFC(key(a)) < unicodeNFC(key(b));
  });
}

// Pointers to the items (const when the list is), in the order of their names.
template <typename Items, typename Key>
auto sortedByName(Items& items, const Key& key) {
  // The element type follows the constness of the list, which is what lets recordsOf move texts
  // out of a setup it may consume. The pointers refer into the caller's list, so that list must
  // not grow or shrink while they are in use.
  std::vector<decltype(&items.front())> sorted;
  for (auto& item : items) sorted.push_back(&item);
  std::stable_sort(sorted.begin(), sorted.end(), [&](const auto* a, const auto* b) {
    return unicodeNFC(key(*a)) < unicodeNFC(key(*b));
  });
  return sorted;
}

// Each value becomes an object with one key that tells a vault reference from plain text: a
// reference named TOKEN under API_KEY gives {"API_KEY":{"ref":"TOKEN"}}. configMap reads this form
// back.
std::string configMapJSON(const std::map<std::string, ConfigValue>& values) {
  AnyCodable map = AnyCodable::object();
  for (const auto& [key, value] : values) {
    map[key] = {{value.kind == ConfigValue::Kind::secretRef ? "ref" : "lit", value.text}};
  }
  return compactJson(map);
}

// The transport decides which fields exist: command and args for a local server, url and perhaps
// remoteType for a remote one. readServer demands the same set, so a new transport needs a branch
// in both.
CloudRecord serverRecord(const PortableServer& server, const std::string& zone) {
  CloudRecord record{kServer, "srv:" + server.name, zone, {}, std::nullopt, std::nullopt};
  auto& fields = record.fields;
  if (server.transport.kind == Transport::Kind::local) {
    fields["transportKind"] = std::string("local");
    fields["command"] = server.transport.command;
    fields["args"] = compactJson(AnyCodable(server.transport.args));
  } else {
    fields["transportKind"] = std::string("remote");
    fields["url"] = server.transport.url;
    // Left out when there is no type, because readServer turns a missing field into nullopt but
    // would keep an empty string as a type.
    if (server.transport.type) fields["remoteType"] = *server.transport.type;
  }
  fields["env"] = configMapJSON(server.env);
  fields["headers"] = configMapJSON(server.headers);
  fields["exposure"] = server.exposure;
  fields["disabled"] = std::int64_t{server.disabled ? 1 : 0};
  // Only when marked: a record without the field (an older one too) is unmarked.
  if (server.addedByAgent) fields["addedByAgent"] = std::int64_t{1};
  // An empty string stands for no provenance; readServer treats it like a missing field.
  fields["provenanceJSON"] =
      server.provenance ? compactJson(setupJson::encode(*server.provenance)) : std::string();
  // Written for every server, since readServer rejects a record where this is missing or empty.
  fields["portabilityJSON"] = compactJson(setupJson::encode(server.portability));
  return record;
}

// An absent origin or note is written as an empty string, which readMeta takes as absent again.
CloudRecord metaRecord(const PortableSetup& setup, const std::string& zone) {
  CloudRecord record{kMeta, kMetaName, zone, {}, std::nullopt, std::nullopt};
  record.fields["formatVersion"] = setup.formatVersion;
  record.fields["appVersion"] = setup.origin ? setup.origin->appVersion : std::string();
  record.fields["deviceLastWriter"] =
      setup.origin ? setup.origin->note.value_or(std::string()) : std::string();
  return record;
}

// Strips the prefix and insists on something after it: "srv:files" gives "files", while "srv:"
// alone and "ns:files" both throw for the prefix "srv:".
std::string naturalKey(const CloudRecord& record, std::string_view prefix) {
  if (record.recordName.size() <= prefix.size() || !record.recordName.starts_with(prefix)) {
    throw SetupRecordSchemaError::malformedRecordName(record.recordName);
  }
  return record.recordName.substr(prefix.size());
}

// An empty string passes, as only a null result counts as missing. The reference points into the
// record, so it must not outlive the record or a change to that field.
const std::string& requiredString(const CloudRecord& record, const char* field) {
  const std::string* value = record.string(field);
  if (value == nullptr) throw SetupRecordSchemaError::missingField(record.recordType, field);
  return *value;
}

// A missing field reads as false, which is why serverRecord may leave out addedByAgent.
bool flag(const CloudRecord& record, const char* field) {
  const std::int64_t* value = record.int64(field);
  return value != nullptr && *value != 0;
}

// Lets a namespace or secret record without its list still read, with an empty list in its place.
std::vector<std::string> stringsOrEmpty(const CloudRecord& record, const char* field) {
  const auto* value = record.strings(field);
  return value != nullptr ? *value : std::vector<std::string>{};
}

// JSON text inside a field; nullopt when it is not JSON.
std::optional<AnyCodable> parsed(const std::string& text) {
  try {
    return parseJson(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Reads what configMapJSON wrote. One bad entry rejects the whole field, so a server never arrives
// with part of its environment or headers.
std::map<std::string, ConfigValue> configMap(const CloudRecord& record, const char* field) {
  const std::string& text = requiredString(record, field);
  const auto notAMap = [&] {
    return SetupRecordSchemaError::malformedField(record.recordType, field,
                                                  "not a ConfigValue JSON map");
  };
  const auto json = parsed(text);
  if (!json || !json->is_object()) throw notAMap();
  std::map<std::string, ConfigValue> values;
  for (const auto& [key, wire] : json->items()) {
    if (!wire.is_object()) throw notAMap();
    const auto ref = wire.find("ref");
    const auto lit = wire.find("lit");
    // A JSON null counts as absent, so {"ref":null,"lit":"x"} is the literal x.
    const bool hasRef = ref != wire.end() && !ref->is_null();
    const bool hasLit = lit != wire.end() && !lit->is_null();
    // Both keys are checked before either is used, so a number under "lit" is an error even beside
    // a good "ref".
    if ((hasRef && !ref->is_string()) || (hasLit && !lit->is_string())) throw notAMap();
    // The reference wins when both are present: {"ref":"A","lit":"b"} becomes a reference to A.
    if (hasRef) {
      values.emplace(key, ConfigValue::secretRef(ref->get<std::string>()));
    } else if (hasLit) {
      values.emplace(key, ConfigValue::literal(lit->get<std::string>()));
    } else {
      // Names the key, so the log shows which entry had neither a reference nor a literal.
      throw SetupRecordSchemaError::malformedField(record.recordType, field,
                                                   "empty config value for " + key);
    }
  }
  return values;
}

template <typename Decode>
auto decodeJsonField(const CloudRecord& record, const char* field, const std::string& text,
                     const Decode& decode) {
  const auto json = parsed(text);
  // Text that is not JSON and JSON that the decoder refuses both end at the throw below, so
  // callers see a single kind of error. The decoder's own message is dropped.
  try {
    if (json) return decode(*json);
  } catch (const std::exception&) {
  }
  throw SetupRecordSchemaError::malformedField(record.recordType, field, kBadJson);
}

// Fills a local server and returns it only once every field has been read, so an exception leaves
// nothing half built in the setup.
PortableServer readServer(const CloudRecord& record) {
  PortableServer server;
  server.name = naturalKey(record, "srv:");
  const std::string& kind = requiredString(record, "transportKind");
  if (kind == "local") {
    std::string command = requiredString(record, "command");
    const std::string& argsText = requiredString(record, "args");
    const auto args = parsed(argsText);
    std::vector<std::string> list;
    // An empty array is a valid argument list; one element that is not a string spoils the whole
    // field.
    bool ok = args && args->is_array();
    if (ok) {
      for (const auto& item : *args) {
        if (!item.is_string()) {
          ok = false;
          break;
        }
        list.push_back(item.get<std::string>());
      }
    }
    if (!ok) throw SetupRecordSchemaError::malformedField(record.recordType, "args", kBadJson);
    server.transport = Transport::local(std::move(command), std::move(list));
  } else if (kind == "remote") {
    const std::string* type = record.string("remoteType");
    server.transport = Transport::remote(requiredString(record, "url"),
                                         type ? std::optional<std::string>(*type) : std::nullopt);
  } else {
    // The value found is passed as the detail, so the message shows which transport was not
    // understood.
    throw SetupRecordSchemaError::malformedField(record.recordType, "transportKind", kind);
  }
  server.env = configMap(record, "env");
  server.headers = configMap(record, "headers");
  server.exposure = requiredString(record, "exposure");
  server.disabled = flag(record, "disabled");
  server.addedByAgent = flag(record, "addedByAgent");
  if (const auto* text = record.string("provenanceJSON"); text != nullptr && !text->empty()) {
    server.provenance =
        decodeJsonField(record, "provenanceJSON", *text, setupJson::decodeProvenance);
  }
  const auto* portability = record.string("portabilityJSON");
  if (portability == nullptr || portability->empty()) {
    throw SetupRecordSchemaError::missingField(record.recordType, "portabilityJSON");
  }
  server.portability =
      decodeJsonField(record, "portabilityJSON", *portability, setupJson::decodePortability);
  return server;
}

// Sets formatVersion and origin and touches nothing else, so the Meta record may come before or
// after the items. A missing version reads as 1.
void readMeta(const CloudRecord& record, PortableSetup& setup) {
  const std::int64_t* version = record.int64("formatVersion");
  setup.formatVersion = version != nullptr ? *version : 1;
  const std::string* appVersion = record.string("appVersion");
  const std::string* writer = record.string("deviceLastWriter");
  const bool noVersion = appVersion == nullptr || appVersion->empty();
  const bool noWriter = writer == nullptr || writer->empty();
  // Clears the origin instead of leaving it, so of several Meta records the last one read decides.
  if (noVersion && noWriter) {
    setup.origin.reset();
    return;
  }
  // One of the two is enough for an origin: an empty appVersion with the writer "Laptop" gives an
  // origin with an empty version and the note "Laptop".
  setup.origin = Origin{noVersion ? std::string() : *appVersion,
                        noWriter ? std::nullopt : std::optional<std::string>(*writer)};
}

// The records of a setup that is kept (its texts copied) or given up (its texts moved).
template <typename Setup>
std::vector<CloudRecord> recordsOf(Setup& setup, const std::string& zone) {
  // Copies from a const setup and moves from any other; the constness of Setup, fixed by the
  // overload of records that was called, makes the choice at compile time.
  const auto text = [](auto& markdown) -> std::string {
    if constexpr (std::is_const_v<Setup>) {
      return markdown;
    } else {
      return std::move(markdown);
    }
  };
  std::vector<CloudRecord> result;
  for (const auto* server : sortedByName(setup.servers, [](const auto& s) { return s.name; })) {
    result.push_back(serverRecord(*server, zone));
  }
  for (const auto* space : sortedByName(setup.namespaces, [](const auto& n) { return n.name; })) {
    CloudRecord record{kNamespace, "ns:" + space->name, zone, {}, std::nullopt, std::nullopt};
    record.fields["servers"] = space->servers;
    if (space->description) record.fields["nsDescription"] = *space->description;
    result.push_back(std::move(record));
  }
  // Sorting compares file names and is finished before the loop moves the first text, so emptied
  // texts cannot disturb the order.
  for (auto* rule : sortedByName(setup.rules, [](const auto& r) { return r.filename; })) {
    CloudRecord record{kRule, "rule:" + rule->filename, zone, {}, std::nullopt, std::nullopt};
    record.fields["markdown"] = text(rule->markdown);
    record.fields["isActive"] = std::int64_t{rule->isActive ? 1 : 0};
    record.fields["isGlobal"] = std::int64_t{rule->isGlobal ? 1 : 0};
    result.push_back(std::move(record));
  }
  for (auto* skill : sortedByName(setup.skills, [](const auto& s) { return s.filename; })) {
    CloudRecord record{kSkill, "skill:" + skill->filename, zone, {}, std::nullopt, std::nullopt};
    record.fields["markdown"] = text(skill->markdown);
    record.fields["active"] = std::int64_t{skill->active ? 1 : 0};
    result.push_back(std::move(record));
  }
  for (const auto* secret :
       sortedByName(setup.requiredSecrets, [](const auto& s) { return s.name; })) {
    CloudRecord record{kSecretReq, "secreq:" + secret->name, zone, {}, std::nullopt, std::nullopt};
    record.fields["secDescription"] = secret->description;
    record.fields["usedBy"] = secret->usedBy;
    result.push_back(std::move(record));
  }
  // Needs just formatVersion and origin, which the moves above leave intact.
  result.push_back(metaRecord(setup, zone));
  return result;
}

}  // namespace

std::vector<CloudRecord> records(const PortableSetup& setup, const std::string& zone) {
  return recordsOf(setup, zone);
}

// The named parameter is an lvalue, so Setup is deduced as non-const and recordsOf moves the
// texts. Afterwards the caller's rule and skill texts are unspecified, while its other fields are
// unchanged.
std::vector<CloudRecord> records(PortableSetup&& setup, const std::string& zone) {
  return recordsOf(setup, zone);
}

namespace {

// The text of a rule or skill record, taken from the record when it may be (a skill's text can
// be megabytes, and a pull holds it once).
std::string markdownOf(const CloudRecord& record, CloudRecord* taken) {
  // Without a record to take from, the text is copied. Otherwise a missing or non-string field
  // falls through to requiredString, which throws the same error as in the copying case.
  if (taken == nullptr) return requiredString(record, "markdown");
  const auto found = taken->fields.find("markdown");
  if (found != taken->fields.end()) {
    if (auto* text = std::get_if<std::string>(&found->second)) return std::move(*text);
  }
  return requiredString(record, "markdown");
}

// Adds what one record describes to `setup`; throws SetupRecordSchemaError when it does not
// read, leaving `setup` as it was. With `taken` (the same record), its texts are moved out.
void addSetupRecord(const CloudRecord& record, PortableSetup& setup, CloudRecord* taken = nullptr) {
  const std::string& type = record.recordType;
  if (type == kServer) {
    setup.servers.push_back(readServer(record));
  } else if (type == kNamespace) {
    // The key must be valid, but a missing server list or description is accepted.
    PortableNamespace space{naturalKey(record, "ns:"), stringsOrEmpty(record, "servers"),
                            std::nullopt};
    if (const auto* description = record.string("nsDescription")) {
      space.description = *description;
    }
    setup.namespaces.push_back(std::move(space));
  } else if (type == kRule) {
    // The name is checked before the text is taken, so a record with a bad name keeps its text.
    std::string filename = naturalKey(record, "rule:");
    const bool isActive = flag(record, "isActive");
    const bool isGlobal = flag(record, "isGlobal");
    setup.rules.push_back({std::move(filename), markdownOf(record, taken), isActive, isGlobal});
  } else if (type == kSkill) {
    std::string filename = naturalKey(record, "skill:");
    const bool active = flag(record, "active");
    // The record has no fields for the last two values, so they are fixed here.
    setup.skills.push_back(
        {std::move(filename), markdownOf(record, taken), active, false, std::nullopt});
  } else if (type == kSecretReq) {
    std::string name = naturalKey(record, "secreq:");
    const auto* description = record.string("secDescription");
    setup.requiredSecrets.push_back({std::move(name),
                                     description != nullptr ? *description : std::string(),
                                     stringsOrEmpty(record, "usedBy")});
  } else if (type == kMeta) {
    // Read into a copy, so a meta record that fails halfway changes nothing.
    PortableSetup read = setup;
    readMeta(record, read);
    setup = std::move(read);
  } else {
    throw SetupRecordSchemaError::unknownRecordType(type);
  }
}

}  // namespace

// No record field carries the creation time; a fixed value makes two readings of the same records
// agree on it.
PortableSetup emptySetup() {
  PortableSetup setup;
  setup.createdAt = PortableSetup::Date{};
  return setup;
}

// Adding appends at the end, so this has to run after the last record. The list of unreadable
// records keeps its reading order.
void sortLists(PortableSetup& setup) {
  sortByName(setup.servers, [](const auto& s) { return s.name; });
  sortByName(setup.namespaces, [](const auto& n) { return n.name; });
  sortByName(setup.rules, [](const auto& r) { return r.filename; });
  sortByName(setup.skills, [](const auto& s) { return s.filename; });
  sortByName(setup.requiredSecrets, [](const auto& s) { return s.name; });
}

void addSkippingUnreadable(const CloudRecord& record, PortableSetup& setup) {
  try {
    addSetupRecord(record, setup);
  } catch (const std::exception& error) {
    setup.unreadableRecords.push_back(record.recordName + ": " + error.what());
  }
}

// The record is passed both for reading and for taking. Only the markdown is moved out, so
// recordName is still whole when the handler reports it.
void addSkippingUnreadable(CloudRecord&& record, PortableSetup& setup) {
  try {
    addSetupRecord(record, setup, &record);
  } catch (const std::exception& error) {
    setup.unreadableRecords.push_back(record.recordName + ": " + error.what());
  }
}

PortableSetup setup(const std::vector<CloudRecord>& records) {
  PortableSetup setup = emptySetup();
  for (const auto& record : records) addSetupRecord(record, setup);
  sortLists(setup);
  return setup;
}

PortableSetup setupSkippingUnreadable(const std::vector<CloudRecord>& records) {
  PortableSetup setup = emptySetup();
  for (const auto& record : records) addSkippingUnreadable(record, setup);
  sortLists(setup);
  return setup;
}

}  // namespace varno::SetupRecordSchema
