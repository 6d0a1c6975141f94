#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "QuorlMCPStore/Records/AnyCodable.hpp"
#include "QuorlMCPStore/Text/SharedText.hpp"

namespace varno {

// One item of the ranking index: a tool, or a skill when skills are searched. Only `name`,
// `description` and `serverName` are ranked; `schemaJSON` and `estimatedTokens` ride along for
// the caller.
struct IndexableTool {
  // A fresh random identifier each time a value is made, so two values built from the same tool
  // are different items; JSON keeps the identifier as stored.
  IndexableTool();
  IndexableTool(std::string name, std::string description, std::string serverName,
                SharedText schemaJSON = {}, std::int64_t estimatedTokens = 0);

  std::string id;  // upper-case UUID text, e.g. "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"
  std::string name;
  std::string description;
  std::string serverName;
  SharedText schemaJSON;
  std::int64_t estimatedTokens = 0;

  friend bool operator==(const IndexableTool&, const IndexableTool&) = default;
};

// A new random (version 4) UUID in upper-case text form.
std::string makeUuidText();

// Whether the text is a UUID in 8-4-4-4-12 hexadecimal form (either case).
bool isUuidText(std::string_view text);

// The UUID text with its hexadecimal letters in upper case.
std::string upperCaseUuid(std::string_view text);

// The six members `id`, `name`, `description`, `serverName`, `schemaJSON`, `estimatedTokens`.
AnyCodable indexableToolToJson(const IndexableTool& tool);

// Every member is required; a missing or mistyped member, or an `id` that is not a UUID, throws
// JsonParseError naming it. The identifier is kept in its upper-case form.
IndexableTool indexableToolFromJson(const AnyCodable& json);

}  // namespace varno

template <>
struct std::hash<varno::IndexableTool> {
  std::size_t operator()(const varno::IndexableTool& tool) const noexcept;
};
