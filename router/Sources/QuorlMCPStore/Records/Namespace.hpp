#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorlMCPStore/Records/AnyCodable.hpp"

namespace varno {

// A named group of servers; a router started with a namespace sees only these servers.
struct Namespace {
  std::vector<std::string> servers;  // in the stored order
  std::optional<std::string> description;

  bool operator==(const Namespace&) const = default;

  AnyCodable toJson() const;
  static Namespace fromJson(const AnyCodable& json, std::string_view path = "");
};

}  // namespace varno
