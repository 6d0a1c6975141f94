#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Managers/Wiring/TomlLines.hpp"
#include "Managers/Wiring/WiringEntryValue.hpp"

// The router's tables in a TOML client configuration ([mcp_servers.varno] and its env table).
// The servers are read through a real TOML parser; the file is rewritten line by line so that
// the rest of the user's file passes through as it is, and every rewrite is checked against the
// parser before it is used.
namespace varno::RouterEntryToml {

// The router's tables: "[mcp_servers.varno]", its command, "args = []", then "env_vars = […]"
// naming the variables of the client's environment the router needs (the client passes on only
// those it is told to; left out when there are none), the extra keys in key order, a blank line,
// "[mcp_servers.varno.env]" and the PATH; lines joined by "\n", no final line break.
std::string block(std::string_view routerPath, std::string_view loginPath,
                  const std::map<std::string, WiringEntryValue>& extra,
                  const std::vector<std::string>& envVars = {});

// The existing text with every mcp_servers table and key dropped and the router's tables
// appended after a blank line, ending in one line break; the file's own line ending is used.
std::string wiredText(std::string_view existing, std::string_view routerPath,
                      std::string_view loginPath,
                      const std::map<std::string, WiringEntryValue>& extra,
                      const std::vector<std::string>& envVars = {});

// wiredText, checked: the result parses, every key outside mcp_servers keeps its value and
// mcp_servers holds exactly the router's entry. Throws WiringError::unparseableConfig when the
// existing text is not TOML, and WiringError::unsafeRewrite when no checked text can be made
// (an inline mcp_servers table, for one); `file` names the file in both.
std::string verifiedWiredText(std::string_view existing, const std::filesystem::path& file,
                              std::string_view routerPath, std::string_view loginPath,
                              const std::map<std::string, WiringEntryValue>& extra,
                              const std::vector<std::string>& envVars = {});

// The text with the router entry's "env_vars" naming exactly `envVars` (the line after its args,
// or none for an empty list), everything else as it is; nullopt when the text holds no router
// entry, is not TOML, or names them already. Throws WiringError::unsafeRewrite naming `file`
// when the result would change anything else.
std::optional<std::string> withRouterVariables(std::string_view text,
                                               const std::vector<std::string>& envVars,
                                               const std::filesystem::path& file);

// The command of the router's own entry (the first router key mcp_servers holds; "" when its
// command is not a string); nullopt when there is none or the text is not TOML.
std::optional<std::string> routerCommand(std::string_view text);

// Whether mcp_servers holds a server that is not the router.
bool holdsOtherServers(std::string_view text);

// Whether mcp_servers holds a router entry.
bool containsRouterTable(std::string_view text);

// The text without the router entries of every router key, otherwise unchanged.
std::string withoutRouterTables(std::string_view text);

// withoutRouterTables, checked: nullopt when the text holds no router entry or is not TOML;
// throws WiringError::unsafeRewrite naming `file` when the result would change anything else.
std::optional<std::string> verifiedWithoutRouter(std::string_view text,
                                                 const std::filesystem::path& file);

// Today's text with the router's entries replaced by the servers of the backup (a server that
// today's text lists itself keeps today's definition), everything else as it stands today.
// nullopt when today's text is not TOML. When the backup's servers cannot be put back safely,
// only the router is removed; throws WiringError::unsafeRewrite naming `file` when even that
// cannot be done safely.
std::optional<std::string> unwiredText(std::string_view today, std::string_view backup,
                                       const std::filesystem::path& file);

// The text with the legacy router tables renamed to the current key. When the current key's
// table already exists, the legacy tables are dropped instead, so the router is never listed
// twice; the existing router entry wins.
TomlLines::Renamed migratedLegacyTables(std::string_view text);

}  // namespace varno::RouterEntryToml
