/*
 * Writes the backup manifest as JSON and reads it back strictly. Optional fields without a value
 * are left out on writing and come back empty, so a round trip keeps "not recorded" apart from
 * false. The helpers check presence and type and throw Malformed, which parse turns into nullopt
 * along with the JSON library's errors. A caller therefore gets a manifest whose fields have all
 * passed these checks, or none.
 */
#include "Managers/Onboarding/OnboardingBackupManifest.hpp"

#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "QuorlMCPStore/Records/AnyCodable.hpp"
#include "QuorlMCPStore/Text/InternetDateTime.hpp"

namespace varno {
namespace {

// Thrown inside parse() for any value that is missing or of the wrong type.
struct Malformed {};

// Returns a reference into `object`, so the parsed document must stay alive while it is used.
// Throwing on a missing key lets parse() read one field after another without testing each.
const AnyCodable& member(const AnyCodable& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end()) throw Malformed{};
  return *found;
}

std::string text(const AnyCodable& object, const char* key) {
  const auto& value = member(object, key);
  if (!value.is_string()) throw Malformed{};
  return value.get<std::string>();
}

bool flag(const AnyCodable& object, const char* key) {
  const auto& value = member(object, key);
  if (!value.is_boolean()) throw Malformed{};
  return value.get<bool>();
}

// Only a missing key gives nullopt. A key that is present with another type, null included, makes
// the whole manifest malformed.
std::optional<std::string> optionalText(const AnyCodable& object, const char* key) {
  if (!object.contains(key)) return std::nullopt;
  return text(object, key);
}

std::optional<unsigned> optionalMode(const AnyCodable& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end()) return std::nullopt;
  if (!found->is_number_integer()) throw Malformed{};
  // Read as a signed 64-bit number so that a negative or oversized mode is seen before the cast to
  // unsigned could disguise it.
  const auto mode = found->get<std::int64_t>();
  // The limit is octal: nine permission bits plus setuid, setgid and sticky, 4095 in decimal. Mode
  // 0644 stands in the JSON as 420 and passes, while 4096 is refused.
  if (mode < 0 || mode > 07777) throw Malformed{};
  return static_cast<unsigned>(mode);
}

// Checks every element before returning, so callers can look up keys in each without testing its
// type. An empty array passes.
const AnyCodable& objects(const AnyCodable& object, const char* key) {
  const auto& value = member(object, key);
  if (!value.is_array()) throw Malformed{};
  for (const auto& element : value) {
    if (!element.is_object()) throw Malformed{};
  }
  return value;
}

// Leaves the key out when there is no value. Writing null instead would produce a manifest that
// the readers above refuse.
template <typename T>
void setIf(AnyCodable& object, const char* key, const std::optional<T>& value) {
  // This tests whether a value is present, not what it is, so an optional holding false is still
  // written.
  if (value) object[key] = *value;
}

}  // namespace

std::string OnboardingBackupManifest::json() const {
  auto root = AnyCodable::object();
  root["formatVersion"] = formatVersion;
  root["createdAt"] = internetDateTime::format(createdAt);
  root["routerConfigExistedBefore"] = routerConfigExistedBefore;
  setIf(root, "routerConfigSha256", routerConfigSha256);
  setIf(root, "loginItemExistedBefore", loginItemExistedBefore);
  auto fileRecords = AnyCodable::array();
  for (const auto& file : files) {
    auto record = AnyCodable::object({{"path", file.path}, {"existedBefore", file.existedBefore}});
    setIf(record, "blobName", file.blobName);
    setIf(record, "sha256", file.sha256);
    setIf(record, "mode", file.mode);
    fileRecords.push_back(std::move(record));
  }
  root["files"] = std::move(fileRecords);
  // Written only when there is something to list; parse() reads a missing key as an empty list.
  if (!unrecordedFiles.empty()) root["unrecordedFiles"] = unrecordedFiles;
  auto dirRecords = AnyCodable::array();
  for (const auto& dir : dirs) {
    auto record = AnyCodable::object({{"path", dir.path}, {"existedBefore", dir.existedBefore}});
    auto entries = AnyCodable::array();
    for (const auto& entry : dir.entries) {
      auto item = AnyCodable::object({{"relativePath", entry.relativePath}});
      setIf(item, "blobName", entry.blobName);
      setIf(item, "sha256", entry.sha256);
      setIf(item, "symlinkTarget", entry.symlinkTarget);
      setIf(item, "mode", entry.mode);
      entries.push_back(std::move(item));
    }
    record["entries"] = std::move(entries);
    if (!dir.unrecorded.empty()) record["unrecorded"] = dir.unrecorded;
    // Written only when true, since parse() takes a missing key as false.
    if (dir.plainFileAtPath) record["plainFileAtPath"] = true;
    dirRecords.push_back(std::move(record));
  }
  root["dirs"] = std::move(dirRecords);
  return prettyJson(root, false);
}

std::optional<OnboardingBackupManifest> OnboardingBackupManifest::parse(std::string_view bytes) {
  try {
    const auto root = parseJson(bytes);
    if (!root.is_object()) return std::nullopt;
    OnboardingBackupManifest manifest;
    const auto& version = member(root, "formatVersion");
    if (!version.is_number_integer()) throw Malformed{};
    manifest.formatVersion = version.get<int>();
    const auto created = internetDateTime::parse(text(root, "createdAt"));
    // A date that cannot be read rejects the whole manifest, just as a missing field does.
    if (!created) return std::nullopt;
    manifest.createdAt = *created;
    manifest.routerConfigExistedBefore = flag(root, "routerConfigExistedBefore");
    manifest.routerConfigSha256 = optionalText(root, "routerConfigSha256");
    // A missing key leaves the field without a value, so a manifest that never recorded the login
    // item is not read as saying there was none.
    if (root.contains("loginItemExistedBefore")) {
      manifest.loginItemExistedBefore = flag(root, "loginItemExistedBefore");
    }
    for (const auto& record : objects(root, "files")) {
      // The values follow the order of the record's members. The blob name and the hash have the
      // same type, so swapping them would still compile.
      manifest.files.push_back({text(record, "path"), flag(record, "existedBefore"),
                                optionalText(record, "blobName"), optionalText(record, "sha256"),
                                optionalMode(record, "mode")});
    }
    if (const auto found = root.find("unrecordedFiles"); found != root.end()) {
      if (!found->is_array()) throw Malformed{};
      for (const auto& path : *found) {
        if (!path.is_string()) throw Malformed{};
        manifest.unrecordedFiles.push_back(path.get<std::string>());
      }
    }
    // A manifest without `dirs` is accepted with an empty directory list. If the key is present,
    // it must be an array of objects.
    if (!root.contains("dirs")) return manifest;
    for (const auto& record : objects(root, "dirs")) {
      // The two empty lists and the false are starting values: the entries are filled in next, and
      // the other two change only if their keys are present.
      BackedUpDir dir{text(record, "path"), flag(record, "existedBefore"), {}, {}, false};
      for (const auto& item : objects(record, "entries")) {
        dir.entries.push_back({text(item, "relativePath"), optionalText(item, "blobName"),
                               optionalText(item, "sha256"), optionalText(item, "symlinkTarget"),
                               optionalMode(item, "mode")});
      }
      if (const auto found = record.find("unrecorded"); found != record.end()) {
        if (!found->is_array()) throw Malformed{};
        for (const auto& path : *found) {
          if (!path.is_string()) throw Malformed{};
          dir.unrecorded.push_back(path.get<std::string>());
        }
      }
      if (const auto found = record.find("plainFileAtPath"); found != record.end()) {
        if (!found->is_boolean()) throw Malformed{};
        dir.plainFileAtPath = found->get<bool>();
      }
      manifest.dirs.push_back(std::move(dir));
    }
    return manifest;
  } catch (const Malformed&) {
    return std::nullopt;
  } catch (const JsonParseError&) {
    return std::nullopt;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

}  // namespace varno
