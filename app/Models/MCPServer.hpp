#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace varno {

// One configured MCP server as the screens show it: a snapshot of one entry of
// router_config.json taken by the server list. The entry's env, headers and tool overrides stay
// with the server list's copy of the file.
//
// Identity is `id` alone, a new UUID text at every load of the list: a copy whose isActive or
// exposure changed is still the same server, and a value kept from before a reload matches
// nothing in the reloaded list.
struct MCPServer {
  std::string id;
  std::string name;
  std::string command;  // empty for a remote server
  std::vector<std::string> args;
  bool isActive = true;
  std::string type;  // the category inferred from the name
  std::int64_t estimatedTokens = 0;
  std::string exposure = "routed";  // as stored; the screens set "routed" or "direct"
  bool isRemote = false;
  std::optional<std::string> url;

  friend bool operator==(const MCPServer& a, const MCPServer& b) { return a.id == b.id; }
};

}  // namespace varno

template <>
struct std::hash<varno::MCPServer> {
  std::size_t operator()(const varno::MCPServer& server) const noexcept {
    return std::hash<std::string>()(server.id);
  }
};
