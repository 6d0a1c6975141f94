/*
 * Writes a trashed item as its JSON record and reads it back, with a single table supplying the
 * text of each kind in both directions. encoded() checks the free texts first and then adds the
 * members in file order, wrapping the payload in Base64 without looking into it. decode() checks
 * the members one at a time and throws TrashRecordError at the first required one that does not
 * fit, so a half-filled item never reaches the caller.
 */
#include "QuorlMCPStore/Trash/TrashedItem.hpp"

#include <array>
#include <nlohmann/json.hpp>

#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "QuorlMCPStore/Ranking/IndexableTool.hpp"
#include "QuorlMCPStore/Records/AnyCodable.hpp"
#include "QuorlMCPStore/Text/Base64.hpp"
#include "QuorlMCPStore/Text/InternetDateTime.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno {
namespace {

// toString() and trashKindFromString() both scan this table, so a new kind needs a row here and a
// larger array size; a kind without a row would be written as "server".
constexpr std::array<std::pair<TrashKind, std::string_view>, 3> kKindNames{{
    {TrashKind::server, "server"},
    {TrashKind::skill, "skill"},
    {TrashKind::rule, "rule"},
}};

// The result refers to the string inside `object`, so it is valid only while that object lives and
// is not changed.
const std::string& stringMember(const AnyCodable& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) {
    throw TrashRecordError(std::string("trash record: member \"") + key +
                           "\" is missing or not a string");
  }
  return found->get_ref<const std::string&>();
}

}  // namespace

std::string_view toString(TrashKind kind) {
  for (const auto& [value, name] : kKindNames) {
    if (value == kind) return name;
  }
  return "server";
}

std::optional<TrashKind> trashKindFromString(std::string_view text) {
  for (const auto& [value, name] : kKindNames) {
    if (name == text) return value;
  }
  return std::nullopt;
}

std::string TrashedItem::encoded() const {
  // The writer copies strings byte for byte; a record that is not UTF-8 would not parse again,
  // and the item it holds would be lost.
  if (!isValidUtf8(name)) throw TrashRecordError("the name is not valid UTF-8");
  if (note && !isValidUtf8(*note)) throw TrashRecordError("the note is not valid UTF-8");
  nlohmann::ordered_json record = nlohmann::ordered_json::object();
  record["id"] = id;
  record["kind"] = std::string(toString(kind));
  record["name"] = name;
  record["deletedAt"] = internetDateTime::format(deletedAt);
  // Base64 output is plain ASCII, so the payload needs no UTF-8 check of its own.
  record["payload"] = base64::encode(payload);
  // Written only when true; decode() reads an absent member as false, so both states survive the
  // round trip.
  if (replaced) record["replaced"] = true;
  if (note) record["note"] = *note;
  return prettyJsonOrdered(record, false);
}

TrashedItem TrashedItem::decode(std::string_view text) {
  // Declared outside the try because the id reference taken below points into it and the later
  // lookups need it.
  AnyCodable json;
  try {
    json = parseJson(text);
  } catch (const JsonParseError& error) {
    throw TrashRecordError(std::string("trash record: ") + error.what());
  }
  if (!json.is_object()) throw TrashRecordError("trash record: not a JSON object");

  TrashedItem item;
  const auto& id = stringMember(json, "id");
  if (!isUuidText(id)) throw TrashRecordError("trash record: \"id\" is not a UUID");
  item.id = upperCaseUuid(id);
  const auto kind = trashKindFromString(stringMember(json, "kind"));
  if (!kind) throw TrashRecordError("trash record: unknown \"kind\"");
  item.kind = *kind;
  item.name = stringMember(json, "name");
  const auto deletedAt = internetDateTime::parse(stringMember(json, "deletedAt"));
  if (!deletedAt) throw TrashRecordError("trash record: \"deletedAt\" is not an internet date");
  item.deletedAt = *deletedAt;
  auto payload = base64::decode(stringMember(json, "payload"));
  if (!payload) throw TrashRecordError("trash record: \"payload\" is not Base64");
  item.payload = std::move(*payload);
  const auto replaced = json.find("replaced");
  // The optional members are read leniently, unlike the required ones: a "replaced" that is not a
  // boolean counts as false and a "note" that is not a string as absent. The type test comes
  // before get<bool>(), which would throw the JSON library's own error on another type.
  item.replaced = replaced != json.end() && replaced->is_boolean() && replaced->get<bool>();
  const auto note = json.find("note");
  if (note != json.end() && note->is_string()) item.note = note->get<std::string>();
  return item;
}

}  // namespace varno
