/*
 * Parses configuration text as a JSON object and reads or replaces a value at a key path inside
 * it. Parsing returns its failure as a value, whereas the strict setter throws the same failure
 * type. The two setters differ on a broken path: setLeaf leaves the root's content as it was,
 * while setNestedLeaf creates missing objects and throws rather than overwrite something that is
 * not an object. Failure texts are written to be completed by a caller's sentence or shown with
 * the path in dotted form.
 */
#include "Managers/ConfigMerge.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace varno::ConfigMerge {
namespace {

// For messages only: the keys "a" and "b" give "a.b", and a dot inside a key is not escaped, so
// the text cannot be split back into a path.
std::string joined(KeyPath::const_iterator begin, KeyPath::const_iterator end) {
  std::string text;
  for (auto it = begin; it != end; ++it) {
    if (it != begin) text += '.';
    text += *it;
  }
  return text;
}

std::string jsonTypeName(const AnyCodable& value) {
  if (value.is_array()) return "an array";
  if (value.is_string()) return "a string";
  if (value.is_null()) return "null";
  if (value.is_boolean()) return "a boolean";
  if (value.is_number()) return "a number";
  // An object would end up here as well, so callers pass only values that already failed
  // is_object.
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
         ", not an object \u2014 Varno expects an object like { \"" +
         joined(serversPath.begin(), serversPath.end()) + "\": { \u2026 } }";
}

// Unicode white space and line breaks: tab through carriage return, next line, and the space,
// line and paragraph separators.
bool isWhiteSpaceOrLineBreak(UChar32 c) {
  // These are control characters by Unicode category, so the category test below would miss them.
  if ((c >= 0x09 && c <= 0x0D) || c == 0x85) return true;
  const auto type = u_charType(c);
  return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

// Returns a copy of the object with the value stored under the keys from `key` to `end`, going one
// level down per call. For the path a, b on an empty object, the outer call makes an empty child
// for a, the inner one puts the value under b, and the result is {"a": {"b": value}}. The range
// must hold at least one key.
AnyCodable storedNested(const AnyCodable& object, KeyPath::const_iterator key,
                        KeyPath::const_iterator end, const AnyCodable& value) {
  AnyCodable copy = object;
  if (std::next(key) == end) {
    copy[*key] = value;
    return copy;
  }
  AnyCodable child = AnyCodable::object();
  if (auto found = copy.find(*key); found != copy.end()) {
    // A key that is present with null is refused too; only an absent key gets a new object.
    if (!found->is_object()) {
      throw ParseFailure("the key \"" + *key + "\" is " + jsonTypeName(*found) +
                         ", not an object, so Varno can't descend to \"" + joined(key, end) +
                         "\" without overwriting it");
    }
    child = *found;
  }
  copy[*key] = storedNested(child, std::next(key), end, value);
  return copy;
}

}  // namespace

std::variant<AnyCodable, ParseFailure> parseObject(std::string_view bytes,
                                                   const KeyPath& serversPath) {
  AnyCodable value;
  try {
    value = parseJson(bytes);
  } catch (const JsonParseError& error) {
    return ParseFailure("it isn't valid JSON (" + jsonErrorDetail(error) + ")");
  }
  if (value.is_object()) return value;
  return ParseFailure(notAnObjectReason(value, serversPath));
}

// True for empty input and for white space with byte order marks at either end. A mark between
// other characters is not white space, so a space, a mark and a space are not blank.
bool isBlank(std::string_view bytes) {
  std::vector<UChar32> characters;
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  const auto length = static_cast<int32_t>(bytes.size());
  for (int32_t offset = 0; offset < length;) {
    UChar32 c;
    // Moves the offset past one whole character, and gives a negative value for a malformed
    // sequence.
    U8_NEXT(data, offset, length, c);
    if (c < 0) return false;  // not UTF-8
    characters.push_back(c);
  }
  auto begin = characters.begin();
  auto end = characters.end();
  while (begin != end && *begin == 0xFEFF) ++begin;
  while (end != begin && *std::prev(end) == 0xFEFF) --end;
  for (auto it = begin; it != end; ++it) {
    if (!isWhiteSpaceOrLineBreak(*it)) return false;
  }
  return true;
}

// Walks by pointer, so nothing is copied on the way down; the result is a copy, and changing it
// leaves the root alone. An empty path, a missing key or a value that is not an object at any step
// gives nullopt.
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

// Replaces or adds the last key, but never creates the objects leading to it: when one is missing
// or is not an object, the call does nothing and reports nothing.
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
  // The child was changed as a copy, so it has to be put back for the change to reach the root.
  root[path.front()] = std::move(child);
}

void setNestedLeaf(AnyCodable& root, const KeyPath& path, const AnyCodable& value) {
  if (path.empty()) {
    // Checked first because storedNested reads the first key without testing for the end.
    throw ParseFailure("the servers path is empty \u2014 Varno can't wire without one");
  }
  if (!root.is_object()) throw ParseFailure(notAnObjectReason(root, path));
  // Built on a copy, so a failure deep down leaves `root` exactly as it was.
  root = storedNested(root, path.begin(), path.end(), value);
}

}  // namespace varno::ConfigMerge
