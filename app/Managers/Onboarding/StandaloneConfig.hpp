#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Managers/Onboarding/StoreServer.hpp"

// A client's configuration that starts the store's servers directly, without the router.
namespace varno::StandaloneConfig {

// The JSON file's bytes (its top-level object when it parses as one, else an empty object)
// with the router's entries in the servers object at the key path replaced by the servers the
// client does not list yet: a remote one as {"url"} with "type" when the client needs one
// (`remoteType`; the store's own mark, such as "sse", wins) and "headers" when not empty, any
// other as {"command", "args" when not empty}, both with "env" when not empty. With
// `bareVariableReferences`, header and environment values name the environment's variables as
// "${NAME}" or "${NAME:-default}", the form such a client reads. The client's other servers
// stay as they are. A key path whose earlier keys do not all hold objects leaves the content as it
// is. Pretty-printed with sorted keys, no final line break.
std::string json(const std::optional<std::string>& existing,
                 const std::vector<std::string>& serversPath,
                 const std::vector<StoreServer>& servers,
                 const std::optional<std::string>& remoteType = std::nullopt,
                 bool bareVariableReferences = false);

// The TOML text without the router's tables, trimmed, then, after a blank line, one block for
// each server the file does not list yet, ending in one line break. Throws
// WiringError::unsafeRewrite naming `file` when the result would change anything outside
// mcp_servers or any server the file lists.
std::string toml(std::string_view existing, const std::vector<StoreServer>& servers,
                 const std::filesystem::path& file);

// One server's TOML block: its table with url, or command and args (always written) and
// env_vars for the variables the store fills from the environment under their own names, the
// client's switches (enabled = false, disabled_tools for tools switched off; a server off with
// only some tools marked on, as the import leaves an allow-list whose tools are unknown, goes back
// on with enabled_tools, which the client keeps to), then, with an environment, a blank line and
// its env table, and for a remote server with headers, a blank line and its http_headers table (the
// key the TOML client reads headers from); a header the store takes from the environment goes back
// to the client's own keys for that (bearer_token_env_var, env_http_headers); keys bare only where
// TOML allows.
std::string tomlBlock(const StoreServer& server);

}  // namespace varno::StandaloneConfig
