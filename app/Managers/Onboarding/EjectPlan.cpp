#include "Managers/Onboarding/EjectPlan.hpp"

#include "Managers/Wiring/RemoteHeaders.hpp"
#include "QuorlMCPStore/Text/EnvironmentReference.hpp"
#include "QuorlMCPStore/Text/ShellWords.hpp"

namespace varno::EjectPlan {
namespace {

// The variable the first store reference of the text names, if it holds one.
std::optional<std::string> referenceIn(const std::string& text) {
  std::optional<std::string> found;
  EnvironmentReference::forEach(text, [&found](const EnvironmentReference::Parts& parts) {
    if (!found) found = parts.name;
  });
  if (!found && text.find(EnvironmentReference::prefix) != std::string::npos) found = "";
  return found;
}

std::vector<std::string> commandWords(const StoreServer& server) {
  std::vector<std::string> words{server.command};
  words.insert(words.end(), server.args.begin(), server.args.end());
  return words;
}

std::string unreadable(const std::string& variable) {
  return "reads " + (variable.empty() ? std::string("a variable") : variable) +
         " in a form this client can't pass on";
}

bool hasToolSwitches(const StoreServer& server) {
  return server.enabledToolsOnly || !server.toolsSwitched(false).empty();
}

// Why a server that gets no secret cannot be written at all: a header's or a variable's secret
// can be left out, a url's cannot, and its text would reach the host in the secret's place.
std::optional<std::string> secretInURL(const StoreServer& server) {
  if (server.getsSecrets() || !server.url ||
      server.url->find(EnvironmentReference::vaultPrefix) == std::string::npos) {
    return std::nullopt;
  }
  return std::string(server.switchedOff() ? "switched off" : "an agent wrote it") +
         ", and its url needs a Vault secret";
}

}  // namespace

std::optional<std::string> tomlProblem(const StoreServer& server) {
  if (server.isRemote() && server.type == "sse") return "older HTTP+SSE server";
  std::vector<std::string> literal{server.command};
  literal.insert(literal.end(), server.args.begin(), server.args.end());
  if (server.url) literal.push_back(*server.url);
  for (const auto& text : literal) {
    if (auto variable = referenceIn(text)) return unreadable(*variable);
  }
  for (const auto& [name, value] : server.env) {
    const auto variable = referenceIn(value);
    if (!variable) continue;
    if (server.isRemote() || EnvironmentReference::whole(value) != name) {
      return unreadable(*variable);
    }
  }
  // What the client's own header keys cannot say stays a plain header, with the reference's
  // text in it.
  for (const auto& [name, value] : RemoteHeaders::toToml(server.headers).httpHeaders) {
    if (auto variable = referenceIn(value)) return unreadable(*variable);
  }
  return std::nullopt;
}

ClientServers forClient(const SafetyProfile& profile, const std::vector<StoreServer>& servers) {
  ClientServers planned;
  for (const auto& server : servers) {
    if (server.agentWritten && !server.isRemote()) {
      // A client that keeps a server off gets it switched off, which runs nothing; any other
      // would start it, so it is left out. Either way the user hears of it with its command.
      const bool keepsOff = !profile.isJSON && !tomlProblem(server);
      AgentCommand named{server.name, shellQuotedWords(commandWords(server)), keepsOff};
      planned.agentCommands.push_back(std::move(named));
      if (keepsOff) {
        StoreServer off = server;
        off.disabled = true;
        off.disabledUntilToolsKnown = false;
        planned.servers.push_back(std::move(off));
      }
      continue;
    }
    // Switched off while the store waited for an allow-list's tools is not the user's switch.
    // One off only in some projects is switched on: it goes back with the client's own
    // per-project lists where it keeps them (StandaloneConfig::json).
    if (profile.isJSON && server.switchedOff()) {
      planned.leftOut.push_back({server.name, "switched off"});
      continue;
    }
    auto problem = profile.isJSON ? std::nullopt : tomlProblem(server);
    if (!problem) problem = secretInURL(server);
    if (problem) {
      planned.leftOut.push_back({server.name, std::move(*problem)});
      continue;
    }
    if (profile.isJSON && hasToolSwitches(server)) {
      planned.toolSwitchesDropped.push_back(server.name);
    }
    if (const auto folder = server.clientFolder();
        folder && !server.isRemote() && !profile.readsServerFolder) {
      planned.folderNotRead.push_back({server.name, {*folder}});
    }
    if (server.offInProjectsOnly() && !profile.perProjectSwitches) {
      planned.onInEveryProject.push_back({server.name, server.disabledInProjects});
    }
    planned.servers.push_back(server);
  }
  return planned;
}

}  // namespace varno::EjectPlan
