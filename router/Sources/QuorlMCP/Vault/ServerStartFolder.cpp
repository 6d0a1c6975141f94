#include "QuorlMCP/Vault/ServerStartFolder.hpp"

#include "QuorlMCP/Vault/ArgumentPath.hpp"
#include "QuorlMCPStore/Records/ServerFolder.hpp"
#include "QuorlMCPStore/Text/EnvironmentReference.hpp"

namespace varno {

bool ServerStartFolder::differsFrom(const std::optional<std::string>& clientFolder) const {
  if (kind == Kind::chosen) return chosen != clientFolder;
  if (clientFolder && !clientFolder->empty() && *clientFolder != ServerFolder::routerFolder) {
    return true;
  }
  return kind != Kind::agentsFolder;
}

bool ServerStartFolder::inAgentsFolder() const {
  switch (kind) {
    case Kind::agentsFolder:
      return true;
    case Kind::home:
      return false;
    case Kind::chosen:
      break;
  }
  const std::string folder = chosen.value_or("");
  return !folder.empty() && folder.front() != '/' && folder != "~" && !folder.starts_with("~/");
}

ServerStartFolder serverStartFolder(const std::string& command,
                                    const std::vector<std::string>& args,
                                    const std::map<std::string, std::string>& env,
                                    const std::optional<std::string>& cwd, bool givenVaultValue) {
  bool asksVault = givenVaultValue;
  for (const auto& entry : env) {
    asksVault =
        asksVault || entry.second.find(EnvironmentReference::vaultPrefix) != std::string::npos;
  }
  if (cwd && !cwd->empty()) return {ServerStartFolder::Kind::chosen, cwd, {}, asksVault};
  if (!asksVault || command.empty()) return {ServerStartFolder::Kind::agentsFolder};
  // The router's own rule (localProgram): a program found on the PATH is absolute, one with a
  // slash is taken as written, and a relative one, like a relative path among the arguments,
  // keeps the child in the router's folder.
  const bool relativeProgram = command.find('/') != std::string::npos && command.front() != '/';
  ServerStartFolder folder{ServerStartFolder::Kind::home, std::nullopt, {}, true};
  if (relativeProgram) folder.kind = ServerStartFolder::Kind::agentsFolder;
  for (const std::string& argument : args) {
    // A word with a reference is what the router's environment or the vault fills in (a
    // "${HOME}/…" path, a token): unknown here, and taken as naming nothing.
    if (argument.find("${") != std::string::npos) continue;
    switch (ArgumentPath::kind(argument)) {
      case ArgumentPath::Kind::none:
        break;
      case ArgumentPath::Kind::relativePath:
        folder.kind = ServerStartFolder::Kind::agentsFolder;
        break;
      case ArgumentPath::Kind::bareWord:
        folder.heldWords.emplace_back(ArgumentPath::pathPart(argument));
        break;
    }
  }
  if (folder.kind == ServerStartFolder::Kind::agentsFolder) folder.heldWords.clear();
  return folder;
}

}  // namespace varno
