#include "QuorlMCP/Vault/ServerStartFolder.hpp"

#include "QuorlMCP/Vault/ServerSecretContext.hpp"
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

ServerStartFolder serverStartFolder(const std::string& command,
                                    const std::vector<std::string>& args,
                                    const std::map<std::string, std::string>& env,
                                    const std::optional<std::string>& cwd,
                                    bool givenVaultValue) {
  if (cwd && !cwd->empty()) return {ServerStartFolder::Kind::chosen, cwd};
  bool asksVault = givenVaultValue;
  for (const auto& entry : env) {
    asksVault = asksVault || entry.second.find(EnvironmentReference::vaultPrefix) != std::string::npos;
  }
  if (!asksVault || command.empty()) return {ServerStartFolder::Kind::agentsFolder};
  // The router's own rule: a program found on the PATH is absolute; one with a slash is taken
  // as written. Whether a relative path binds the folder is what localProgram tells.
  const std::string found = command.find('/') == std::string::npos ? "/" + command : command;
  const std::optional<LocalProgram> program = localProgram(found, args);
  if (program && program->workingFolder) return {ServerStartFolder::Kind::agentsFolder};
  return {ServerStartFolder::Kind::home};
}

}  // namespace varno
