/*
 * Turns a client's JSON or TOML configuration files into one list of server records, each with a
 * text for display and a fingerprint of its definition. The profile's format picks one reader for
 * all its files, and the lists are then merged by server name. Both readers bring variable
 * references into the store's form where needed before the fingerprint is built, because that step
 * joins strings as they come and converts nothing. No state is kept between calls, so the files
 * are read afresh each time.
 */
#include "Managers/Wiring/ServerDiscovery.hpp"

#include <set>

#include "Managers/Support/JsonMembers.hpp"
#include "Managers/Wiring/ClientFileText.hpp"
#include "Managers/Wiring/ConfigMerge.hpp"
#include "Managers/Wiring/ProjectSwitches.hpp"
#include "Managers/Wiring/RemoteHeaders.hpp"
#include "Managers/Wiring/RouterKeys.hpp"
#include "Managers/Wiring/TomlDocument.hpp"
#include "QuorlMCPStore/Text/EnvironmentReference.hpp"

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

// The map iterates in key order, so two equal maps give the same text however the files ordered
// their entries: B=2 and A=1 become "A=1,B=2".
std::string pairs(const std::map<std::string, std::string>& map) {
  std::string text;
  for (const auto& [key, value] : map) {
    if (!text.empty()) text += ',';
    text += key + "=" + value;
  }
  return text;
}

}  // namespace

std::vector<DiscoveredServer> discoveredServers(const ClientProfile& profile) {
  std::vector<DiscoveredServer> servers;
  std::set<std::string> seen;
  for (const auto& file : profile.configPaths) {
    const auto listed = profile.format.isJson() ? discoverJSON(file, profile.format.serversPath,
                                                               profile.bareVariableReferences,
                                                               profile.perProjectSwitches)
                                                : discoverTOML(file);
    for (const auto& server : listed) {
      // The insert succeeds only for a name not seen before, so the order of configPaths decides
      // which definition wins. Router entries stay in the list, unlike in ServerImport::collect,
      // and are only flagged.
      if (seen.insert(server.name).second) servers.push_back(server);
    }
  }
  return servers;
}

std::vector<DiscoveredServer> discoverJSON(const std::filesystem::path& file,
                                           const std::vector<std::string>& serversPath,
                                           bool bareReferences, bool perProjectSwitches) {
  const auto text = ClientFileText::readUtf8Quietly(file);
  if (!text) return {};
  const auto parsed = ConfigMerge::parseServers(*text, serversPath);
  if (!parsed) return {};
  const auto offInProjects = perProjectSwitches ? ProjectSwitches::disabledByProject(parsed->root)
                                                : std::map<std::string, std::vector<std::string>>();
  std::vector<DiscoveredServer> found;
  // Object members come in key order, which is the plain byte order the list is sorted in.
  for (const auto& [name, definition] : parsed->servers.items()) {
    // A member that is not an object is skipped, but an object with neither command nor url is
    // still listed, although ServerImport leaves it out.
    if (!definition.is_object()) continue;
    const auto command = JsonMembers::stringMember(definition, "command");
    auto args = JsonMembers::stringArrayMember(definition, "args");
    auto url = JsonMembers::stringMember(definition, "url");
    auto headers = JsonMembers::stringMapMember(definition, "headers");
    auto env = JsonMembers::stringMapMember(definition, "env");
    // Described as the client writes it, fingerprinted in the store's form.
    const auto described = detail(command, args, url);
    // This has to stay between the description above and the fingerprint below. The converted args
    // and env are also the ones copied into the record further down; the command is left as
    // written.
    if (bareReferences) {
      if (headers) headers = RemoteHeaders::fromBareReferences(*headers);
      if (env) env = RemoteHeaders::fromBareReferences(*env);
      if (args) args = RemoteHeaders::fromBareReferences(*args);
      if (url) url = RemoteHeaders::fromBareReferences(*url);
    }
    found.push_back({name, described, RouterKeys::isRouterKey(name),
                     fingerprint(command, args, env, url, headers)});
    if (const auto off = offInProjects.find(name); off != offInProjects.end()) {
      found.back().disabledInProjects = off->second;
    }
    // A remote server keeps the record's default fields here; its url shows only in the
    // description and the fingerprint.
    if (command) {
      found.back().command = *command;
      found.back().args = args.value_or(std::vector<std::string>());
      found.back().env = env.value_or(std::map<std::string, std::string>());
      found.back().cwd = JsonMembers::stringMember(definition, "cwd");
    }
  }
  return found;
}

std::vector<DiscoveredServer> discoverTOML(const std::filesystem::path& file) {
  const auto text = ClientFileText::readUtf8Quietly(file);
  if (!text) return {};
  std::vector<DiscoveredServer> found;
  for (const auto& server :
       TomlDocument::servers(*text).value_or(std::vector<TomlDocument::Server>())) {
    // Described and fingerprinted as the JSON side is: a remote server by its url and its
    // headers, in the store's form, so twins compare equal and two remotes never do.
    const auto headers =
        RemoteHeaders::fromToml({server.headers, server.envHttpHeaders, server.bearerTokenEnvVar});
    // A variable passed on from the client's environment is the store's reference to it.
    auto env = server.env;
    for (const auto& variable : server.envVars) {
      // A value the env table sets itself wins over a passed-on variable of the same name. The
      // additions go into a copy that serves both the fingerprint and the record, so the two
      // agree.
      if (!env.count(variable)) env[variable] = EnvironmentReference::reference(variable);
    }
    // The last value is true for a server that has an allow-list of tools and is not switched off,
    // the same conditions ImportedServer::waitsForItsTools checks apart from whether the tools are
    // known.
    found.push_back({server.name, detail(server.command, server.args, server.url),
                     RouterKeys::isRouterKey(server.name),
                     fingerprint(server.command, server.args, env, server.url, headers),
                     server.enabledTools.has_value() && server.enabled != false});
    if (server.command) {
      found.back().command = *server.command;
      found.back().args = server.args;
      found.back().env = env;
      found.back().cwd = server.cwd;
    }
  }
  return found;
}

std::string detail(const std::optional<std::string>& command,
                   const std::optional<std::vector<std::string>>& args,
                   const std::optional<std::string>& url) {
  // An empty string counts as absent, so a command of "" falls through to the url, and to the dash
  // when that is empty too.
  if (command && !command->empty()) {
    if (args && !args->empty()) return *command + " " + joined(*args);
    return *command;
  }
  if (url && !url->empty()) return *url + " (remote)";
  return "\u2014";
}

std::string fingerprint(const std::optional<std::string>& command,
                        const std::optional<std::vector<std::string>>& args,
                        const std::optional<std::map<std::string, std::string>>& env,
                        const std::optional<std::string>& url,
                        const std::optional<std::map<std::string, std::string>>& headers) {
  // Absent and empty parts read the same, so a JSON entry without args matches a TOML one with an
  // empty list. Command "npx" with args "-y" and "srv" gives "cmd:npx|args:-y srv|env:|url:|hdr:".
  return "cmd:" + command.value_or("") + "|args:" + (args ? joined(*args) : "") +
         "|env:" + (env ? pairs(*env) : "") + "|url:" + url.value_or("") +
         "|hdr:" + (headers ? pairs(*headers) : "");
}

}  // namespace varno::ServerDiscovery
