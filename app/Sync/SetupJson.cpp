/*
 * Converts a PortableSetup and its parts to and from JSON values. Encoding runs down from
 * encode(setup) through encodeList() to one encode overload per item type. Decoding mirrors it
 * from decode(), handing each helper the path of its value so that an error can name the place.
 * Each encode and decode pair has to agree on key names and on which keys may be absent.
 * Enumerations are written as an object whose single key names the case.
 */
#include "Sync/SetupJson.hpp"

#include "QuorlMCPStore/Files/FileModeText.hpp"
#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "QuorlMCPStore/Records/RecordCoding.hpp"
#include "QuorlMCPStore/Records/RecordDecodeError.hpp"
#include "QuorlMCPStore/Text/Base64.hpp"
#include "QuorlMCPStore/Text/InternetDateTime.hpp"

namespace varno::setupJson {
namespace {

using namespace coding;
// The public encoders of the header stay visible beside the ones below.
using setupJson::encode;

// Used both when no known case key is there and when there are several.
constexpr const char* kCaseCount = "Invalid number of keys found, expected one.";

// The one known case key of an enumeration object and its value; other keys are ignored.
std::pair<std::string, const AnyCodable*> oneCase(const AnyCodable& json, std::string_view path,
                                                  std::initializer_list<const char*> cases) {
  requireObject(json, path);
  std::pair<std::string, const AnyCodable*> found{"", nullptr};
  int count = 0;
  for (const char* name : cases) {
    const auto member = json.find(name);
    if (member == json.end()) continue;
    ++count;
    // Points into `json` and copies nothing, so the caller has to keep `json` alive while it uses
    // the result.
    found = {name, &*member};
  }
  // An object with both "local" and "remote" counts 2 and throws, and so does an empty one with 0;
  // "local" beside an unknown key counts 1 and passes.
  if (count != 1) throw RecordDecodeError(kCaseCount);
  requireObject(*found.second, memberPath(path, found.first));
  return found;
}

// The inverse of oneCase(): the name "url" with the fields {"_0": v} becomes {"url": {"_0": v}}.
AnyCodable enumCase(const char* name, AnyCodable fields) {
  AnyCodable object = AnyCodable::object();
  object[name] = std::move(fields);
  return object;
}

// Starts from an explicit object so that an empty map is written as {} and not as null. Values
// travel in their rendered text form, which decodeConfigValues() parses again.
AnyCodable encode(const std::map<std::string, ConfigValue>& values) {
  AnyCodable object = AnyCodable::object();
  for (const auto& [key, value] : values) object[key] = value.rendered();
  return object;
}

std::map<std::string, ConfigValue> decodeConfigValues(const AnyCodable& json,
                                                      std::string_view path) {
  std::map<std::string, ConfigValue> values;
  for (const auto& [key, text] : decodeStringMap(json, path)) {
    values.emplace(key, ConfigValue::parse(text));
  }
  return values;
}

// A kind other than remote is written as local, so a new kind needs its own branch here and a case
// name in decodeTransport().
AnyCodable encode(const Transport& transport) {
  if (transport.kind == Transport::Kind::remote) {
    AnyCodable fields = {{"url", transport.url}};
    putIfPresent(fields, "type", transport.type);
    return enumCase("remote", std::move(fields));
  }
  return enumCase("local", {{"command", transport.command}, {"args", transport.args}});
}

Transport decodeTransport(const AnyCodable& json, std::string_view path) {
  const auto [name, fields] = oneCase(json, path, {"local", "remote"});
  const std::string inner = memberPath(path, name);
  // oneCase() lets through only the two names it was given, so what is not "remote" here is
  // "local".
  if (name == "remote") {
    return Transport::remote(requiredString(*fields, "url", inner),
                             optionalString(*fields, "type", inner));
  }
  return Transport::local(
      requiredString(*fields, "command", inner),
      decodeStringList(requiredMember(*fields, "args", inner), memberPath(inner, "args")));
}

// "_0" is the key decodeIconRef() looks up for both cases; changing it on one side breaks reading
// of files already written.
AnyCodable encode(const IconRef& icon) {
  return enumCase(icon.kind == IconRef::Kind::url ? "url" : "bundled", {{"_0", icon.value}});
}

IconRef decodeIconRef(const AnyCodable& json, std::string_view path) {
  const auto [name, fields] = oneCase(json, path, {"url", "bundled"});
  std::string value = requiredString(*fields, "_0", memberPath(path, name));
  return name == "url" ? IconRef::url(std::move(value)) : IconRef::bundled(std::move(value));
}

// Each field is optional, so an empty object gives a Provenance with nothing set. The path is ""
// for a provenance that stands alone and the member's path for one inside a server.
Provenance decodeProvenanceAt(const AnyCodable& json, std::string_view path) {
  requireObject(json, path);
  Provenance provenance;
  provenance.registryName = optionalString(json, "registryName", path);
  provenance.author = optionalString(json, "author", path);
  provenance.version = optionalString(json, "version", path);
  if (const auto* icon = optionalMember(json, "iconRef")) {
    provenance.iconRef = decodeIconRef(*icon, memberPath(path, "iconRef"));
  }
  return provenance;
}

Portability decodePortabilityAt(const AnyCodable& json, std::string_view path) {
  const auto [name, fields] = oneCase(json, path, {"portable", "localOnly"});
  // The portable case has no fields to read, but oneCase() has still required its value to be an
  // object.
  if (name == "portable") return Portability::portable();
  return Portability::localOnly(requiredString(*fields, "reason", memberPath(path, name)));
}

// env and headers are written even when empty, because decodeServer() requires both keys.
AnyCodable encode(const PortableServer& server) {
  AnyCodable json = {{"name", server.name},
                     {"transport", encode(server.transport)},
                     {"env", encode(server.env)},
                     {"headers", encode(server.headers)},
                     {"exposure", server.exposure},
                     {"disabled", server.disabled},
                     {"portability", encode(server.portability)}};
  // Only when marked, so a file of an unmarked setup reads as it always did.
  if (server.addedByAgent) json["addedByAgent"] = true;
  if (server.provenance) json["provenance"] = encode(*server.provenance);
  return json;
}

// Checks the shape only. Whether a name can be used on this computer is decided later, for a pull
// by PulledAdditions::of(). Keys that are not looked up here are ignored.
PortableServer decodeServer(const AnyCodable& json, std::string_view path) {
  requireObject(json, path);
  PortableServer server;
  server.name = requiredString(json, "name", path);
  server.transport =
      decodeTransport(requiredMember(json, "transport", path), memberPath(path, "transport"));
  server.env = decodeConfigValues(requiredMember(json, "env", path), memberPath(path, "env"));
  server.headers =
      decodeConfigValues(requiredMember(json, "headers", path), memberPath(path, "headers"));
  server.exposure = requiredString(json, "exposure", path);
  server.disabled = requiredBool(json, "disabled", path);
  // The outer test makes the key optional and requiredBool() then checks its type; without the key
  // the struct's default stands.
  if (optionalMember(json, "addedByAgent") != nullptr) {
    server.addedByAgent = requiredBool(json, "addedByAgent", path);
  }
  if (const auto* provenance = optionalMember(json, "provenance")) {
    server.provenance = decodeProvenanceAt(*provenance, memberPath(path, "provenance"));
  }
  // Taken as the file states it. PulledAdditions works the portability out again from the entry
  // before it accepts a server.
  server.portability = decodePortabilityAt(requiredMember(json, "portability", path),
                                           memberPath(path, "portability"));
  return server;
}

AnyCodable encode(const PortableNamespace& space) {
  AnyCodable json = {{"name", space.name}, {"servers", space.servers}};
  putIfPresent(json, "description", space.description);
  return json;
}

PortableNamespace decodeNamespace(const AnyCodable& json, std::string_view path) {
  requireObject(json, path);
  return {requiredString(json, "name", path),
          decodeStringList(requiredMember(json, "servers", path), memberPath(path, "servers")),
          optionalString(json, "description", path)};
}

AnyCodable encode(const PortableRule& rule) {
  return {{"filename", rule.filename},
          {"markdown", rule.markdown},
          {"isActive", rule.isActive},
          {"isGlobal", rule.isGlobal}};
}

PortableRule decodeRule(const AnyCodable& json, std::string_view path) {
  requireObject(json, path);
  // The members are filled by position, two strings and then two bools. Reordering members of the
  // same type in PortableRule would still compile and would swap their values here.
  return {requiredString(json, "filename", path), requiredString(json, "markdown", path),
          requiredBool(json, "isActive", path), requiredBool(json, "isGlobal", path)};
}

AnyCodable encode(const PortableSkill& skill) {
  AnyCodable json = {{"filename", skill.filename},
                     {"markdown", skill.markdown},
                     {"active", skill.active},
                     {"isDirectory", skill.isDirectory}};
  // The key follows the optional and not the number of assets: nullopt leaves it out, while a set
  // but empty list is written as [].
  if (skill.assets) {
    AnyCodable assets = AnyCodable::array();
    for (const auto& asset : *skill.assets) {
      // Asset files may hold arbitrary bytes, which a JSON string cannot carry, so the data goes
      // as Base64.
      assets.push_back({{"relativePath", asset.relativePath},
                        {"data", base64::encode(asset.data)},
                        {"mode", fileMode::text(asset.mode)}});
    }
    json["assets"] = std::move(assets);
  }
  return json;
}

PortableSkillAsset decodeAsset(const AnyCodable& json, std::string_view path) {
  requireObject(json, path);
  PortableSkillAsset asset{requiredString(json, "relativePath", path), ""};
  // decode() gives an empty optional for malformed text; turning that into an exception here stops
  // a broken asset from arriving as an empty file.
  auto data = base64::decode(requiredString(json, "data", path));
  if (!data) {
    throw RecordDecodeError("The value at \"" + memberPath(path, "data") +
                            "\" is not valid Base64.");
  }
  asset.data = std::move(*data);
  // An asset without a mode keeps the default of PortableSkillAsset, while a mode that is present
  // but does not parse is an error.
  if (optionalMember(json, "mode") != nullptr) {
    const auto mode = fileMode::parse(requiredString(json, "mode", path));
    if (!mode) {
      throw RecordDecodeError("The value at \"" + memberPath(path, "mode") +
                              "\" is not a file mode.");
    }
    asset.mode = *mode;
  }
  return asset;
}

// Reads a required list by calling `decodeItem` with each element and that element's own path. The
// first element that throws ends the whole list, so no shortened list is returned.
template <typename Item, typename Decode>
std::vector<Item> decodeList(const AnyCodable& object, const char* key, std::string_view path,
                             const Decode& decodeItem) {
  const std::string listPath = memberPath(path, key);
  const AnyCodable& list = requiredMember(object, key, path);
  if (!list.is_array()) decodeStringList(list, listPath);  // throws the type mismatch
  std::vector<Item> items;
  items.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    // The index is counted from 0, so the path of the third server ends in "servers[2]".
    items.push_back(decodeItem(list[i], listPath + "[" + std::to_string(i) + "]"));
  }
  return items;
}

PortableSkill decodeSkill(const AnyCodable& json, std::string_view path) {
  requireObject(json, path);
  PortableSkill skill{requiredString(json, "filename", path),
                      requiredString(json, "markdown", path), requiredBool(json, "active", path),
                      requiredBool(json, "isDirectory", path), std::nullopt};
  // Without the key the assets stay nullopt, so encoding the skill again leaves the key out too.
  // The list is read whatever isDirectory says.
  if (optionalMember(json, "assets") != nullptr) {
    skill.assets = decodeList<PortableSkillAsset>(json, "assets", path, decodeAsset);
  }
  return skill;
}

AnyCodable encode(const SecretRequirement& requirement) {
  return {{"name", requirement.name},
          {"description", requirement.description},
          {"usedBy", requirement.usedBy}};
}

SecretRequirement decodeRequirement(const AnyCodable& json, std::string_view path) {
  requireObject(json, path);
  return {requiredString(json, "name", path), requiredString(json, "description", path),
          decodeStringList(requiredMember(json, "usedBy", path), memberPath(path, "usedBy"))};
}

// The item encoders have to be declared above this template. They live in a different namespace
// from the item types, so argument-dependent lookup would not find one declared later.
template <typename Item>
AnyCodable encodeList(const std::vector<Item>& items) {
  AnyCodable list = AnyCodable::array();
  for (const auto& item : items) list.push_back(encode(item));
  return list;
}

}  // namespace

AnyCodable encode(const Provenance& provenance) {
  AnyCodable json = AnyCodable::object();
  putIfPresent(json, "registryName", provenance.registryName);
  putIfPresent(json, "author", provenance.author);
  putIfPresent(json, "version", provenance.version);
  if (provenance.iconRef) json["iconRef"] = encode(*provenance.iconRef);
  return json;
}

// The empty path marks the value as the root of its own document, as in decodePortability().
Provenance decodeProvenance(const AnyCodable& json) { return decodeProvenanceAt(json, ""); }

AnyCodable encode(const Portability& portability) {
  if (portability.kind == Portability::Kind::portable) {
    return enumCase("portable", AnyCodable::object());
  }
  return enumCase("localOnly", {{"reason", portability.reason}});
}

Portability decodePortability(const AnyCodable& json) { return decodePortabilityAt(json, ""); }

// createdAt is floored to whole seconds, so 12:00:05.9 is written as 12:00:05 and a decoded setup
// can differ from the original by that fraction. The five lists are written even when empty,
// because decode() requires them; only origin may be absent.
AnyCodable encode(const PortableSetup& setup) {
  AnyCodable json = {{"formatVersion", setup.formatVersion},
                     {"createdAt", internetDateTime::format(
                                       std::chrono::floor<std::chrono::seconds>(setup.createdAt))},
                     {"servers", encodeList(setup.servers)},
                     {"namespaces", encodeList(setup.namespaces)},
                     {"rules", encodeList(setup.rules)},
                     {"skills", encodeList(setup.skills)},
                     {"requiredSecrets", encodeList(setup.requiredSecrets)}};
  if (setup.origin) {
    AnyCodable origin = {{"appVersion", setup.origin->appVersion}};
    putIfPresent(origin, "note", setup.origin->note);
    json["origin"] = std::move(origin);
  }
  return json;
}

// Either returns a complete setup or throws at the first problem it meets. formatVersion is only
// carried over: the layout is read the same way whatever its value.
PortableSetup decode(const AnyCodable& json) {
  requireObject(json, "");
  PortableSetup setup;
  setup.formatVersion = requiredInt64(json, "formatVersion", "");
  const std::string created = requiredString(json, "createdAt", "");
  const auto moment = internetDateTime::parse(created);
  if (!moment) {
    throw RecordDecodeError("Expected date string to be ISO8601-formatted at \"createdAt\".");
  }
  setup.createdAt = *moment;
  if (const auto* origin = optionalMember(json, "origin")) {
    requireObject(*origin, "origin");
    setup.origin = Origin{requiredString(*origin, "appVersion", "origin"),
                          optionalString(*origin, "note", "origin")};
  }
  setup.servers = decodeList<PortableServer>(json, "servers", "", decodeServer);
  setup.namespaces = decodeList<PortableNamespace>(json, "namespaces", "", decodeNamespace);
  setup.rules = decodeList<PortableRule>(json, "rules", "", decodeRule);
  setup.skills = decodeList<PortableSkill>(json, "skills", "", decodeSkill);
  // Taken as listed in the file and not computed again from the servers.
  setup.requiredSecrets =
      decodeList<SecretRequirement>(json, "requiredSecrets", "", decodeRequirement);
  return setup;
}

// Lays out the same tree that encode() returns, so a change to the format belongs in the encoders
// above and not here.
std::string encodeText(const PortableSetup& setup) { return prettyJson(encode(setup), false); }

}  // namespace varno::setupJson
