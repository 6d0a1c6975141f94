/*
 * Lists the servers that a client's own configuration files define, without changing those files.
 * discoveredServers() walks the profile's paths and hands each existing file to the JSON or the
 * TOML reader, then merges the results by name. Both readers reduce a definition to the same two
 * texts, a line to show and a fingerprint to compare, so the formats can be treated alike
 * afterwards. A file that cannot be read as text yields no servers rather than an error.
 */
#include "Managers/ServerDiscovery.hpp"

#include <set>

#include "Managers/ClientFileText.hpp"
#include "Managers/ConfigMerge.hpp"
#include "Managers/RouterKeys.hpp"
#include "Managers/TomlServerTables.hpp"

namespace varno::ServerDiscovery {
namespace {

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const auto& word : words) {
    if (!text.empty()) text += ' ';
    text += word;
  }
  return text;
}

// The map iterates in key order, so the order in the file does not matter: B=2 followed by A=1
// still gives "A=1,B=2".
std::string pairs(const std::map<std::string, std::string>& map) {
  std::string text;
  for (const auto& [key, value] : map) {
    if (!text.empty()) text += ',';
    text += key + "=" + value;
  }
  return text;
}

std::optional<std::string> stringMember(const AnyCodable& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// A member that is an array of strings, or nullopt when it is absent or anything else.
std::optional<std::vector<std::string>> stringArrayMember(const AnyCodable& object,
                                                          const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_array()) return std::nullopt;
  std::vector<std::string> values;
  for (const auto& element : *found) {
    // One element of another type voids the whole array: ["-p", 8080] reads as no args, not as
    // "-p" alone.
    if (!element.is_string()) return std::nullopt;
    values.push_back(element.get<std::string>());
  }
  return values;
}

// A member that is an object of strings, or nullopt when it is absent or anything else (one
// value of another type voids the whole map).
std::optional<std::map<std::string, std::string>> stringMapMember(const AnyCodable& object,
                                                                  const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_object()) return std::nullopt;
  std::map<std::string, std::string> values;
  for (const auto& [name, value] : found->items()) {
    if (!value.is_string()) return std::nullopt;
    values[name] = value.get<std::string>();
  }
  return values;
}

}  // namespace

// `seen` spans all the files, so the order of configPaths decides: when two files define "db", the
// first one's definition is kept and the later one is dropped.
std::vector<DiscoveredServer> discoveredServers(const ClientProfile& profile) {
  std::vector<DiscoveredServer> servers;
  std::set<std::string> seen;
  for (const auto& file : profile.configPaths) {
    std::error_code error;
    // The overload with an error code makes a path that cannot be examined count as absent instead
    // of throwing.
    if (!std::filesystem::exists(file, error)) continue;
    const auto listed = profile.format.isJson() ? discoverJSON(file, profile.format.serversPath)
                                                : discoverTOML(file);
    for (const auto& server : listed) {
      if (seen.insert(server.name).second) servers.push_back(server);
    }
  }
  return servers;
}

std::vector<DiscoveredServer> discoverJSON(const std::filesystem::path& file,
                                           const std::vector<std::string>& serversPath) {
  const auto text = ClientFileText::readUtf8Quietly(file);
  if (!text) return {};
  const auto parsed = ConfigMerge::parseObject(*text, serversPath);
  const auto* root = std::get_if<AnyCodable>(&parsed);
  // Text that does not parse to an object leaves the variant without an AnyCodable, and the file
  // counts as having no servers.
  if (!root) return {};
  const auto servers = ConfigMerge::nestedServers(*root, serversPath);
  if (!servers) return {};
  std::vector<DiscoveredServer> found;
  // Object members come in key order, which is the plain byte order the list is sorted in.
  for (const auto& [name, definition] : servers->items()) {
    // Skips an entry such as "db": true, which has no members to read; its neighbours are still
    // listed.
    if (!definition.is_object()) continue;
    const auto command = stringMember(definition, "command");
    const auto args = stringArrayMember(definition, "args");
    const auto url = stringMember(definition, "url");
    // The router's own entries are flagged, not left out, so callers have to check the flag. Env
    // and headers go into the fingerprint but not into the shown detail.
    found.push_back({name, detail(command, args, url), RouterKeys::isRouterKey(name),
                     fingerprint(command, args, stringMapMember(definition, "env"), url,
                                 stringMapMember(definition, "headers"))});
  }
  return found;
}

std::vector<DiscoveredServer> discoverTOML(const std::filesystem::path& file) {
  const auto text = ClientFileText::readUtf8Quietly(file);
  if (!text) return {};
  std::vector<DiscoveredServer> found;
  for (const auto& server : TomlServerTables::read(*text, TomlServerTables::Reading::discovery)) {
    // Url and headers are passed as absent, so a table without a command shows the dash. The
    // fingerprint still equals that of a JSON entry with the same command, args and env and no url
    // or headers.
    found.push_back(
        {server.name, detail(server.command, server.args, std::nullopt),
         RouterKeys::isRouterKey(server.name),
         fingerprint(server.command, server.args, server.env, std::nullopt, std::nullopt)});
  }
  return found;
}

std::string detail(const std::optional<std::string>& command,
                   const std::optional<std::vector<std::string>>& args,
                   const std::optional<std::string>& url) {
  // A command wins over a url, and an empty string counts as absent. Command "npx" with args "-y"
  // and "pkg" gives "npx -y pkg".
  if (command && !command->empty()) {
    if (args && !args->empty()) return *command + " " + joined(*args);
    return *command;
  }
  if (url && !url->empty()) return *url + " (remote)";
  return "\u2014";
}

// Each label is written even when its part is absent, so absent and empty values give the same
// text. Command "npx", args "-y" and "x", and env A=1 give "cmd:npx|args:-y x|env:A=1|url:|hdr:".
// This is plain text and not a hash: env and header values appear in it as the file has them.
std::string fingerprint(const std::optional<std::string>& command,
                        const std::optional<std::vector<std::string>>& args,
                        const std::optional<std::map<std::string, std::string>>& env,
                        const std::optional<std::string>& url,
                        const std::optional<std::map<std::string, std::string>>& headers) {
  return "cmd:" + command.value_or("") + "|args:" + (args ? joined(*args) : "") +
         "|env:" + (env ? pairs(*env) : "") + "|url:" + url.value_or("") +
         "|hdr:" + (headers ? pairs(*headers) : "");
}

}  // namespace varno::ServerDiscovery
