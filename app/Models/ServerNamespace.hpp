#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace varno {

// A named group of servers as the server list publishes it. Unlike the store's Namespace it has
// an identity of its own, a new UUID text at every load, which is all equality looks at.
struct ServerNamespace {
  std::string id;
  std::string name;
  std::vector<std::string> servers;  // member names in the stored order
  std::optional<std::string> description;

  friend bool operator==(const ServerNamespace& a, const ServerNamespace& b) {
    return a.id == b.id;
  }
};

}  // namespace varno

template <>
struct std::hash<varno::ServerNamespace> {
  std::size_t operator()(const varno::ServerNamespace& group) const noexcept {
    return std::hash<std::string>()(group.id);
  }
};
