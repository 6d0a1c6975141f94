#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "QuorlMCPStore/Records/AnyCodable.hpp"

namespace varno {

// The user's adjustment of one child tool; every field is optional and an absent one leaves
// the tool as the child lists it.
struct ToolOverride {
  std::optional<bool> enabled;  // false hides the tool from every catalogue
  std::optional<std::string> nameOverride;
  std::optional<std::string> descriptionOverride;

  bool operator==(const ToolOverride&) const = default;

  AnyCodable toJson() const;
  // Throws RecordDecodeError; `path` names the member in error texts.
  static ToolOverride fromJson(const AnyCodable& json, std::string_view path = "");
};

}  // namespace varno
