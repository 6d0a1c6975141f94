#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Managers/Wiring/ConfigMerge.hpp"
#include "Managers/Wiring/WiringEntryValue.hpp"
#include "QuorlMCPStore/Records/AnyCodable.hpp"

// The router entry in a JSON client configuration. Every rewrite keeps the file's other
// members and writes it pretty-printed with sorted keys, slashes escaped and no final line
// break, the form clients have always been given.
namespace varno::RouterEntryJson {

// {"command": <router>, "args": [], "env": {"PATH": <login PATH>}} with the extra keys on top.
AnyCodable entry(std::string_view routerPath, std::string_view loginPath,
                 const std::map<std::string, WiringEntryValue>& extra);

// The new bytes of a client file whose whole servers object becomes {"varno": entry}.
// `existing` holds the file's bytes, or nullopt when there is no file; blank bytes count as an
// empty object. Throws WiringError::unparseableConfig naming `file` when the bytes cannot be
// used or the key path is blocked by something other than an object.
std::string wiredData(const std::optional<std::string>& existing, const std::filesystem::path& file,
                      const ConfigMerge::KeyPath& serversPath, const AnyCodable& entry);

// The command of the first router key's entry ("" when it is not a string); nullopt when the
// file cannot be parsed, has no servers object, no router key, or the entry is no object.
std::optional<std::string> routerCommand(std::string_view bytes,
                                         const ConfigMerge::KeyPath& serversPath);

// The bytes without any router key in the servers object; nullopt when there is nothing to
// remove (or the file cannot be parsed or has no servers object).
std::optional<std::string> withoutRouterKeys(std::string_view bytes,
                                             const ConfigMerge::KeyPath& serversPath);

// Whether the servers object lists a server that is not the router.
bool holdsOtherServers(std::string_view bytes, const ConfigMerge::KeyPath& serversPath);

// Today's bytes with the servers object at the key path replaced by the backup's (without its
// router entries) together with today's servers, today's definition winning for a name both
// list; every other member stays as it is today. When no server is left, the key path holds
// again what the backup held there (null, say, or no key). A backup that cannot be parsed or has
// no servers object contributes none. When the result equals the backup without its router,
// the backup's own bytes come back. nullopt when today's bytes cannot be parsed.
std::optional<std::string> unwiredData(std::string_view today, std::string_view backup,
                                       const ConfigMerge::KeyPath& serversPath);

// For a file the wiring created: the bytes without the router entries and, when no other server
// is listed, without the servers object and the objects on the way that it leaves empty. ""
// when nothing else is left; the bytes unchanged when they cannot be parsed or hold neither.
std::string createdKeysRemoved(std::string_view bytes, const ConfigMerge::KeyPath& serversPath);

// The bytes with each legacy router entry moved to the current key, unless that key already
// holds an entry, which then wins; the legacy members are gone either way. nullopt when there
// is no legacy key (or the file cannot be parsed or has no servers object).
std::optional<std::string> migratedLegacyKeys(std::string_view bytes,
                                              const ConfigMerge::KeyPath& serversPath);

}  // namespace varno::RouterEntryJson
