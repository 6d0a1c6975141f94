#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Managers/Onboarding/StoreServer.hpp"

// A client's configuration that starts the store's servers directly, without the router.
namespace varno::StandaloneConfig {

// The JSON file's bytes (its top-level object when it parses as one, else an empty object) with
// the servers object at the key path replaced by the servers: a remote one as {"url"}, any
// other as {"command", "args" when not empty}, both with "env" when not empty. A key path whose
// earlier keys do not all hold objects leaves the content as it is. Pretty-printed with sorted
// keys, no final line break.
std::string json(const std::optional<std::string>& existing,
                 const std::vector<std::string>& serversPath,
                 const std::vector<StoreServer>& servers);

// The TOML text without any mcp_servers table or key, trimmed, then one block per server after
// a blank line, ending in one line break. Throws WiringError::unsafeRewrite naming `file` when
// the result would change anything outside mcp_servers.
std::string toml(std::string_view existing, const std::vector<StoreServer>& servers,
                 const std::filesystem::path& file);

// One server's TOML block: its table with url, or command and args (always written), then,
// with an environment, a blank line and its env table; keys bare only where TOML allows.
std::string tomlBlock(const StoreServer& server);

}  // namespace varno::StandaloneConfig
