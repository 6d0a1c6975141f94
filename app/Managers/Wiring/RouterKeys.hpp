#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace varno::RouterKeys {

// The key of the router's entry in a client's server list.
inline constexpr std::string_view current = "varno";

// Keys under which earlier releases wrote the router entry. Such an entry is the router too:
// it counts as wiring, is never imported as a server, and is renamed to `current` once.
inline constexpr std::array<std::string_view, 1> legacy = {"marrowby-router"};

// Every router key, the current one first: the order in which they are looked up.
inline constexpr std::array<std::string_view, 1 + legacy.size()> all = [] {
  std::array<std::string_view, 1 + legacy.size()> keys{current};
  for (std::size_t i = 0; i < legacy.size(); ++i) keys[i + 1] = legacy[i];
  return keys;
}();

// The router program's file name; an entry whose command ends in it starts the router.
inline constexpr std::string_view executableName = "quorl-mcp-router";

inline bool isRouterKey(std::string_view name) {
  for (const auto key : all) {
    if (name == key) return true;
  }
  return false;
}

}  // namespace varno::RouterKeys
