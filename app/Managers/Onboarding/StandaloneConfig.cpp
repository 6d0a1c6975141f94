#include "Managers/Onboarding/StandaloneConfig.hpp"

#include <algorithm>
#include <set>
#include <system_error>

#include "Managers/Wiring/ConfigMerge.hpp"
#include "Managers/Wiring/ProjectSwitches.hpp"
#include "Managers/Wiring/RemoteHeaders.hpp"
#include "Managers/Wiring/RouterEntryToml.hpp"
#include "Managers/Wiring/RouterKeys.hpp"
#include "Managers/Wiring/TomlDocument.hpp"
#include "Managers/Wiring/TomlLines.hpp"
#include "Managers/Wiring/WiringError.hpp"
#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "QuorlMCPStore/Records/ServerFolder.hpp"
#include "QuorlMCPStore/Text/EnvironmentReference.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno::StandaloneConfig {
namespace {

// The projects as the client keys them: the folder it was started in, as its working folder
// reads (absolute, links resolved), which is how the router reads a project too ("~/proj" is the
// home's proj). A project the router reads as none (a relative path) is no folder to key.
std::vector<std::string> clientProjectKeys(const std::vector<std::string>& projects) {
  std::vector<std::string> keys;
  for (const auto& project : projects) {
    const std::optional<std::string> folder = ServerFolder::projectFolder(project);
    if (!folder) continue;
    std::error_code error;
    const std::filesystem::path real = std::filesystem::weakly_canonical(*folder, error);
    std::string key = error ? *folder : real.lexically_normal().string();
    if (key.size() > 1 && key.back() == '/') key.pop_back();
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(std::move(key));
  }
  return keys;
}

}  // namespace

std::string json(const std::optional<std::string>& existing,
                 const std::vector<std::string>& serversPath,
                 const std::vector<StoreServer>& servers,
                 const std::optional<std::string>& remoteType, bool bareVariableReferences) {
  auto root = AnyCodable::object();
  if (existing) {
    auto parsed = ConfigMerge::parseObject(*existing, serversPath);
    if (auto* object = std::get_if<AnyCodable>(&parsed)) root = std::move(*object);
  }
  // Servers the client holds beside the router (added while it was wired) stay, as unwiring
  // keeps them; the store's servers join them.
  auto entries = ConfigMerge::nestedServers(root, serversPath).value_or(AnyCodable::object());
  for (const auto key : RouterKeys::all) entries.erase(std::string(key));
  for (const auto& server : servers) {
    if (entries.contains(server.name)) continue;
    auto entry = AnyCodable::object();
    // Such a client reads a variable in the arguments and the address as well.
    const auto given = [bareVariableReferences](const std::string& value) {
      return bareVariableReferences ? RemoteHeaders::toBareReferences(value) : value;
    };
    if (server.isRemote()) {
      entry["url"] = given(*server.url);
      // A client that reads the kind of a remote server gets the store's mark back, so an
      // older HTTP+SSE server stays one.
      if (remoteType) entry["type"] = server.type.value_or(*remoteType);
      if (!server.headers.empty()) {
        entry["headers"] = bareVariableReferences ? RemoteHeaders::toBareReferences(server.headers)
                                                  : server.headers;
      }
    } else {
      entry["command"] = server.command;
      if (!server.args.empty()) {
        entry["args"] =
            bareVariableReferences ? RemoteHeaders::toBareReferences(server.args) : server.args;
      }
    }
    if (const auto folder = server.clientFolder(); folder && !server.isRemote()) {
      entry["cwd"] = *folder;
    }
    if (!server.env.empty()) {
      entry["env"] =
          bareVariableReferences ? RemoteHeaders::toBareReferences(server.env) : server.env;
    }
    entries[server.name] = std::move(entry);
    // Off in the projects where the client had it off, on in the others, as before the import.
    if (server.offInProjectsOnly()) {
      ProjectSwitches::keepDisabled(root, server.name,
                                    clientProjectKeys(server.disabledInProjects));
    }
  }
  ConfigMerge::setLeaf(root, serversPath, entries);
  return prettyJson(root, false);
}

std::string tomlBlock(const StoreServer& server) {
  const auto table = "mcp_servers." + TomlLines::key(server.name);
  std::string block = "[" + table + "]\n";
  const auto headers = RemoteHeaders::toToml(server.headers);
  const auto list = [](const std::vector<std::string>& items) {
    std::string text = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i > 0) text += ", ";
      text += TomlLines::quoted(items[i]);
    }
    return text + "]";
  };
  // A variable the store fills from the environment under its own name is one the client
  // passes on from its environment.
  std::map<std::string, std::string> env;
  std::set<std::string> envVars(server.envVars.begin(), server.envVars.end());
  for (const auto& [name, value] : server.env) {
    if (!server.isRemote() && EnvironmentReference::whole(value) == name) {
      envVars.insert(name);
    } else {
      env[name] = value;
    }
  }
  if (server.isRemote()) {
    block += "url = " + TomlLines::quoted(*server.url);
    if (headers.bearerTokenEnvVar) {
      block += "\nbearer_token_env_var = " + TomlLines::quoted(*headers.bearerTokenEnvVar);
    }
  } else {
    block += "command = " + TomlLines::quoted(server.command) + "\nargs = " + list(server.args);
    if (!envVars.empty()) block += "\nenv_vars = " + list({envVars.begin(), envVars.end()});
    if (const auto folder = server.clientFolder()) block += "\ncwd = " + TomlLines::quoted(*folder);
  }
  // The client's own switches. A server switched off only while the store waited for its
  // tools is on in the client, which keeps to the allow-list itself; an allow-list goes back
  // as one (every tool it does not name is off), anywhere else the tools switched off are
  // named and a tool marked on is just a tool that stays on.
  if (server.disabled && !server.disabledUntilToolsKnown) block += "\nenabled = false";
  if (server.enabledToolsOnly) {
    block += "\nenabled_tools = " + list(server.toolsSwitched(true));
  } else if (const auto switchedOff = server.toolsSwitched(false); !switchedOff.empty()) {
    block += "\ndisabled_tools = " + list(switchedOff);
  }
  const auto subTable = [&](std::string_view name, const std::map<std::string, std::string>& map) {
    if (map.empty()) return;
    block += "\n\n[" + table + "." + std::string(name) + "]";
    for (const auto& [key, value] : map) {
      block += "\n" + TomlLines::key(key) + " = " + TomlLines::quoted(value);
    }
  };
  subTable("env", env);
  if (server.isRemote()) {
    subTable("http_headers", headers.httpHeaders);
    subTable("env_http_headers", headers.envHttpHeaders);
  }
  return block;
}

std::string toml(std::string_view existing, const std::vector<StoreServer>& servers,
                 const std::filesystem::path& file) {
  const auto mark = TomlLines::byteOrderMark(existing);
  const auto body = existing.substr(mark.size());
  // Servers the file lists beside the router stay where they are.
  std::set<std::string> listed;
  for (const auto& server :
       TomlDocument::servers(body).value_or(std::vector<TomlDocument::Server>())) {
    listed.insert(server.name);
  }
  const auto kept = RouterEntryToml::withoutRouterTables(body);
  std::string blocks;
  for (const auto& server : servers) {
    if (listed.count(server.name)) continue;
    if (!blocks.empty()) blocks += "\n\n";
    blocks += tomlBlock(server);
  }
  // What is added follows the file's own line ending.
  const std::string ending(TomlLines::lineEnding(body));
  std::string added;
  for (const char c : blocks) {
    if (c == '\n') {
      added += ending;
    } else {
      added += c;
    }
  }
  const auto base = trimWhitespaceAndNewlines(kept);
  std::string text(mark);
  text += base;
  if (!base.empty() && !added.empty()) text += ending + ending;
  text += added;
  if (!base.empty() || !added.empty()) text += ending;
  if (!TomlDocument::parseError(existing)) {
    const TomlDocument::ExpectedServers expected{{existing, blocks}, false};
    if (const auto problem = TomlDocument::rewriteProblem(existing, text, expected)) {
      throw WiringError::unsafeRewrite(file.string(), *problem);
    }
  } else if (const auto problem = TomlDocument::parseError(text)) {
    throw WiringError::unsafeRewrite(file.string(), *problem);
  }
  return text;
}

}  // namespace varno::StandaloneConfig
