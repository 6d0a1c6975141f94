/*
 * Converts the payloads of trashed servers, skills and rules to JSON text and back. Each encoded()
 * fills an ordered object member by member, so the order of its assignments is the order in the
 * text, and hands it to write(). Each decode() passes read() a lambda that picks the members out
 * of the parsed object. Those two helpers are where text that is not UTF-8, JSON that does not
 * parse and members that do not fit become TrashRecordError, so callers have one error type to
 * catch for them.
 */
#include "QuorlMCPStore/Trash/TrashPayload.hpp"

#include <nlohmann/json.hpp>

#include "QuorlMCPStore/Files/FileModeText.hpp"
#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "QuorlMCPStore/Records/AnyCodable.hpp"
#include "QuorlMCPStore/Records/RecordCoding.hpp"
#include "QuorlMCPStore/Records/RecordDecodeError.hpp"
#include "QuorlMCPStore/Text/Base64.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno {
namespace {

using Ordered = nlohmann::ordered_json;

// The entry's members in the order of its record; nested objects keep their sorted keys. Every
// member the record writes goes in, those without a place here after the others, so a server
// restored from the trash is the one the user removed.
Ordered orderedEntry(const ServerEntry& entry) {
  const AnyCodable json = entry.toJson();
  Ordered record = Ordered::object();
  for (const char* key : {"command", "args", "env", "url", "headers", "disabled", "tools",
                          "exposure", "type", "enabledToolsOnly", "disabledUntilToolsKnown"}) {
    const auto found = json.find(key);
    // A member the entry lacks is skipped; assigning to record[key] regardless would create it.
    if (found != json.end()) record[key] = Ordered(*found);
  }
  for (const auto& [key, value] : json.items()) {
    // Without this check the loop would only reassign the members placed above; with it, just the
    // remaining ones are appended.
    if (!record.contains(key)) record[key] = Ordered(value);
  }
  return record;
}

std::string write(const Ordered& record) {
  // The writer refuses text that is not UTF-8 (it would not parse again).
  try {
    return prettyJsonOrdered(record, false);
  } catch (const JsonTextNotUtf8Error&) {
    // Only the UTF-8 refusal is translated here; an exception of another type passes through
    // unchanged.
    throw TrashRecordError("the payload is not valid UTF-8");
  }
}

// Parses the payload bytes as an object and hands it to `read`; every failure becomes a
// TrashRecordError.
template <typename Read>
auto read(std::string_view bytes, Read&& read) {
  try {
    const AnyCodable json = parseJson(bytes);
    // Checked before the lambda runs, so the member lookups in each decode() can rely on having an
    // object; a payload such as [1] stops here.
    coding::requireObject(json, "");
    // The call stays inside the try so that a RecordDecodeError raised while the lambda picks
    // members is translated too.
    return read(json);
  } catch (const JsonParseError& error) {
    throw TrashRecordError(std::string("trash payload: ") + error.what());
  } catch (const RecordDecodeError& error) {
    throw TrashRecordError(std::string("trash payload: ") + error.what());
  }
}

}  // namespace

std::string ServerPayload::encoded() const {
  Ordered record = Ordered::object();
  record["name"] = name;
  record["entry"] = orderedEntry(entry);
  return write(record);
}

ServerPayload ServerPayload::decode(std::string_view bytes) {
  return read(bytes, [](const AnyCodable& json) {
    ServerPayload payload;
    payload.name = coding::requiredString(json, "name", "");
    payload.entry = ServerEntry::fromJson(coding::requiredMember(json, "entry", ""), "entry");
    return payload;
  });
}

std::string SkillPayload::encoded() const {
  Ordered record = Ordered::object();
  record["filename"] = filename;
  record["content"] = content;
  // Modes are written only along with files: a payload that holds modes but no files leaves out
  // both members.
  if (!files.empty()) {
    Ordered encodedFiles = Ordered::object();
    // File bytes can be anything, while a JSON string must be UTF-8, so they go through Base64;
    // the content above is written as plain text.
    for (const auto& [path, bytes] : files) encodedFiles[path] = base64::encode(bytes);
    record["files"] = std::move(encodedFiles);
    Ordered encodedModes = Ordered::object();
    for (const auto& [path, mode] : modes) {
      // A mode is kept only for a file that is written. With files {"run.sh"} and modes {"run.sh":
      // 0755, "old.txt": 0600}, only the mode of "run.sh" goes in.
      if (files.count(path)) encodedModes[path] = fileMode::text(mode);
    }
    if (!encodedModes.empty()) record["modes"] = std::move(encodedModes);
  }
  return write(record);
}

// Looks up without inserting, so asking never changes the payload. With modes {"run.sh": 0755},
// "run.sh" gives 0755 and "notes.txt" gives 0644.
unsigned SkillPayload::modeOf(const std::string& path) const {
  const auto found = modes.find(path);
  return found == modes.end() ? defaultMode : found->second;
}

SkillPayload SkillPayload::decode(std::string_view bytes) {
  return read(bytes, [](const AnyCodable& json) {
    SkillPayload payload;
    payload.filename = coding::requiredString(json, "filename", "");
    payload.content = coding::requiredString(json, "content", "");
    if (const auto* files = coding::optionalMember(json, "files")) {
      for (const auto& [path, text] : coding::decodeStringMap(*files, "files")) {
        auto decoded = base64::decode(text);
        // Thrown as RecordDecodeError so that read() catches it and adds the same "trash payload:
        // " prefix as for other decoding failures.
        if (!decoded) throw RecordDecodeError("files." + path + " is not Base64");
        payload.files.emplace(path, std::move(*decoded));
      }
    }
    // Read independently of the files: a file without a mode is left to modeOf(), and a mode whose
    // path has no file is not an error.
    if (const auto* modes = coding::optionalMember(json, "modes")) {
      for (const auto& [path, text] : coding::decodeStringMap(*modes, "modes")) {
        const auto mode = fileMode::parse(text);
        if (!mode) throw RecordDecodeError("modes." + path + " is not a file mode");
        payload.modes.emplace(path, *mode);
      }
    }
    return payload;
  });
}

std::string RulePayload::encoded() const {
  Ordered record = Ordered::object();
  record["filename"] = filename;
  record["content"] = content;
  // Both flags are written even when false, because decode() requires them.
  record["isActive"] = isActive;
  record["isGlobal"] = isGlobal;
  return write(record);
}

RulePayload RulePayload::decode(std::string_view bytes) {
  return read(bytes, [](const AnyCodable& json) {
    RulePayload payload;
    payload.filename = coding::requiredString(json, "filename", "");
    payload.content = coding::requiredString(json, "content", "");
    payload.isActive = coding::requiredBool(json, "isActive", "");
    payload.isGlobal = coding::requiredBool(json, "isGlobal", "");
    return payload;
  });
}

}  // namespace varno
