#include "Managers/Wiring/ConfigMerge.hpp"

#include "Managers/Wiring/WiringFormat.hpp"
#include "QuorlMCPStore/Json/JsonBareTokens.hpp"
#include "QuorlMCPStore/Json/JsonNestingDepth.hpp"
#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno::ConfigMerge {
namespace {

bool isRawNumber(const AnyCodable& value) {
  return value.is_binary() && value.get_binary().has_subtype() &&
         value.get_binary().subtype() == kJsonRawNumberSubtype;
}

std::string jsonTypeName(const AnyCodable& value) {
  if (value.is_array()) return "an array";
  if (value.is_string()) return "a string";
  if (value.is_null()) return "null";
  if (value.is_boolean()) return "a boolean";
  if (value.is_number() || isRawNumber(value)) return "a number";
  return "not an object";
}

// The parser's message without its internal "[json.exception.…] " tag.
std::string jsonErrorDetail(const JsonParseError& error) {
  std::string detail = error.what();
  if (detail.rfind("[json.exception.", 0) == 0) {
    if (auto close = detail.find("] "); close != std::string::npos) detail.erase(0, close + 2);
  }
  return detail;
}

std::string notAnObjectReason(const AnyCodable& value, const KeyPath& serversPath) {
  return "it's valid JSON but its top level is " + jsonTypeName(value) +
         ", not an object \u2014 Varno expects an object like { \"" + joinedKeyPath(serversPath) +
         "\": { \u2026 } }";
}

AnyCodable storedNested(const AnyCodable& object, KeyPath::const_iterator key,
                        KeyPath::const_iterator end, const AnyCodable& value) {
  AnyCodable copy = object;
  if (std::next(key) == end) {
    copy[*key] = value;
    return copy;
  }
  AnyCodable child = AnyCodable::object();
  if (auto found = copy.find(*key); found != copy.end()) {
    if (!found->is_object()) {
      throw ParseFailure("the key \"" + *key + "\" is " + jsonTypeName(*found) +
                         ", not an object, so Varno can't descend to \"" + joinedKeyPath(key, end) +
                         "\" without overwriting it");
    }
    child = *found;
  }
  copy[*key] = storedNested(child, std::next(key), end, value);
  return copy;
}

// The number tokens of well-formed JSON text, in the order they stand: whatever stands outside
// strings and starts with a digit or a minus sign, up to the first character no number holds.
std::vector<std::string_view> configMergeNumberTokens(std::string_view text) {
  std::vector<std::string_view> tokens;
  (void)withBareTokensReplaced(text, [&tokens](std::string_view token) {
    if (isNumberToken(token)) tokens.push_back(token);
    return std::optional<std::string>();
  });
  return tokens;
}

// The client's file as a value whose numbers are the file's own tokens (see
// kJsonRawNumberSubtype): a rewrite writes "1.0", "-0.0" or an integer beyond 64 bits exactly as
// the client wrote it, where a parsed number would come back as "1", "0" or a rounded double.
AnyCodable parseKeepingNumberText(std::string_view bytes) {
  checkJsonNestingDepth(bytes);
  const auto tokens = configMergeNumberTokens(bytes);
  std::size_t next = 0;
  try {
    return AnyCodable::parse(
        bytes.begin(), bytes.end(), [&](int, AnyCodable::parse_event_t event, AnyCodable& parsed) {
          if (event == AnyCodable::parse_event_t::value && parsed.is_number() &&
              next < tokens.size()) {
            const auto token = tokens[next++];
            parsed = AnyCodable::binary(std::vector<std::uint8_t>(token.begin(), token.end()),
                                        kJsonRawNumberSubtype);
          }
          return true;
        });
  } catch (const nlohmann::json::exception& error) {
    throw JsonParseError(error.what());
  }
}

}  // namespace

std::variant<AnyCodable, ParseFailure> parseObject(std::string_view bytes,
                                                   const KeyPath& serversPath) {
  AnyCodable value;
  try {
    value = parseKeepingNumberText(bytes);
  } catch (const JsonParseError& error) {
    return ParseFailure("it isn't valid JSON (" + jsonErrorDetail(error) + ")");
  }
  if (value.is_object()) return value;
  return ParseFailure(notAnObjectReason(value, serversPath));
}

bool isBlank(std::string_view bytes) {
  constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
  while (bytes.starts_with(byteOrderMark)) bytes.remove_prefix(byteOrderMark.size());
  while (bytes.ends_with(byteOrderMark)) bytes.remove_suffix(byteOrderMark.size());
  // Ill-formed bytes never count as white space, so text that is not UTF-8 is never blank.
  return trimWhitespaceAndNewlines(bytes).empty();
}

std::optional<AnyCodable> nestedServers(const AnyCodable& root, const KeyPath& path) {
  if (path.empty()) return std::nullopt;
  const AnyCodable* current = &root;
  for (const auto& key : path) {
    if (!current->is_object()) return std::nullopt;
    auto found = current->find(key);
    if (found == current->end()) return std::nullopt;
    current = &*found;
  }
  if (!current->is_object()) return std::nullopt;
  return *current;
}

std::optional<ServersFile> parseServers(std::string_view bytes, const KeyPath& path) {
  auto parsed = parseObject(bytes, path);
  auto* root = std::get_if<AnyCodable>(&parsed);
  if (!root) return std::nullopt;
  auto servers = nestedServers(*root, path);
  if (!servers) return std::nullopt;
  return ServersFile{std::move(*root), std::move(*servers)};
}

void setLeaf(AnyCodable& root, const KeyPath& path, const AnyCodable& value) {
  if (path.empty() || !root.is_object()) return;
  if (path.size() == 1) {
    root[path.front()] = value;
    return;
  }
  auto found = root.find(path.front());
  if (found == root.end() || !found->is_object()) return;
  AnyCodable child = *found;
  setLeaf(child, KeyPath(std::next(path.begin()), path.end()), value);
  root[path.front()] = std::move(child);
}

void setNestedLeaf(AnyCodable& root, const KeyPath& path, const AnyCodable& value) {
  if (path.empty()) {
    throw ParseFailure("the servers path is empty \u2014 Varno can't wire without one");
  }
  if (!root.is_object()) throw ParseFailure(notAnObjectReason(root, path));
  // Built on a copy, so a failure deep down leaves `root` exactly as it was.
  root = storedNested(root, path.begin(), path.end(), value);
}

}  // namespace varno::ConfigMerge
