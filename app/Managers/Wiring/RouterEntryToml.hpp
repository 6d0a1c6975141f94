#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Managers/Wiring/TomlLines.hpp"
#include "Managers/Wiring/WiringEntryValue.hpp"

// The router's tables in a TOML client configuration ([mcp_servers.varno] and its env table),
// read and written line by line so that the rest of the user's file passes through as it is.
namespace varno::RouterEntryToml {

// The router's tables: "[mcp_servers.varno]", its command, "args = []", the extra keys in key
// order, a blank line, "[mcp_servers.varno.env]" and the PATH; lines joined by "\n", no final
// line break.
std::string block(std::string_view routerPath, std::string_view loginPath,
                  const std::map<std::string, WiringEntryValue>& extra);

// The existing text with every mcp_servers table dropped and the router's tables appended after
// a blank line, ending in one line break.
std::string wiredText(std::string_view existing, std::string_view routerPath,
                      std::string_view loginPath,
                      const std::map<std::string, WiringEntryValue>& extra);

// The command of the router's own table ([mcp_servers.varno] or a legacy key's, not their
// sub-tables), with one pair of surrounding double quotes removed; nullopt when there is none.
std::optional<std::string> routerCommand(std::string_view text);

// Whether some table header is a router table or one of its sub-tables.
bool containsRouterTable(std::string_view text);

// The text without the router tables of every router key, otherwise unchanged.
std::string withoutRouterTables(std::string_view text);

// The text with the legacy router tables renamed to the current key. When the current key's
// table already exists, the legacy tables are dropped instead, so the router is never listed
// twice; the existing router entry wins.
TomlLines::Renamed migratedLegacyTables(std::string_view text);

}  // namespace varno::RouterEntryToml
