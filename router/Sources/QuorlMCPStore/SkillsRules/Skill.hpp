#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuorlMCPStore/Records/AnyCodable.hpp"

namespace varno {

// One skill as the store reads and writes it.
struct Skill {
  std::string slug;
  std::string title;
  std::optional<std::string> description;
  bool active = true;
  std::vector<std::string> tags;
  std::string body;

  const std::string& id() const { return slug; }

  bool operator==(const Skill&) const = default;

  AnyCodable toJson() const;
  static Skill fromJson(const AnyCodable& json);
};

}  // namespace varno
