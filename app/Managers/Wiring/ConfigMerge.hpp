#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "QuorlMCPStore/Records/AnyCodable.hpp"

namespace varno::ConfigMerge {

// Why a client's JSON configuration cannot be used. The reason is a sentence fragment that
// completes "Couldn't update <file> — <reason>." and is also what what() returns.
class ParseFailure : public std::runtime_error {
 public:
  explicit ParseFailure(std::string reason)
      : std::runtime_error(reason), reason_(std::move(reason)) {}
  const std::string& reason() const { return reason_; }
  friend bool operator==(const ParseFailure& a, const ParseFailure& b) {
    return a.reason_ == b.reason_;
  }

 private:
  std::string reason_;
};

using KeyPath = std::vector<std::string>;

// The top-level JSON object of a client's file, or the reason it cannot be used: the bytes are
// not JSON ("it isn't valid JSON (<parser detail>)"), or the top level is something other than
// an object (an array, and also a string, number, Boolean or null). Every number in it is the
// file's own token (a binary value of kJsonRawNumberSubtype, which the JSON writer writes back
// unchanged), so a rewrite keeps the text of each number it does not replace.
std::variant<AnyCodable, ParseFailure> parseObject(std::string_view bytes,
                                                   const KeyPath& serversPath);

// Whether the bytes hold nothing worth parsing: valid UTF-8 that is empty once byte-order marks
// are trimmed from both ends and then white space and line breaks. Invalid UTF-8 is not blank.
bool isBlank(std::string_view bytes);

// The object at the key path, or nullopt when the path is empty or any step is missing or not
// an object (the value at the last key included).
std::optional<AnyCodable> nestedServers(const AnyCodable& root, const KeyPath& path);

// A client's JSON file: its top-level object and the servers object at the key path.
struct ServersFile {
  AnyCodable root;
  AnyCodable servers;
};

// parseObject, then nestedServers; nullopt when either finds nothing.
std::optional<ServersFile> parseServers(std::string_view bytes, const KeyPath& path);

// Stores `value` at the key path only where every object on the way already exists; otherwise
// `root` stays as it was.
void setLeaf(AnyCodable& root, const KeyPath& path, const AnyCodable& value);

// Stores `value` at the key path, creating missing objects on the way and replacing whatever
// stood at the last key. Throws ParseFailure, with `root` unchanged, when the path is empty or
// a key on the way holds something other than an object.
void setNestedLeaf(AnyCodable& root, const KeyPath& path, const AnyCodable& value);

}  // namespace varno::ConfigMerge
