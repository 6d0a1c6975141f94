#include "ViewModels/Servers/ServerFolderText.hpp"

#include "QuorlMCPStore/Records/ServerFolder.hpp"

namespace varno::ServerFolderText {

std::string described(const ServerStartFolder& folder) {
  switch (folder.kind) {
    case ServerStartFolder::Kind::home:
      return "your home folder (~)";
    case ServerStartFolder::Kind::agentsFolder:
      return "the folder your agent was started in";
    case ServerStartFolder::Kind::chosen:
      break;
  }
  const std::string chosen = folder.chosen.value_or("");
  if (chosen == ServerFolder::routerFolder) return "the folder your agent was started in";
  return chosen;
}

}  // namespace varno::ServerFolderText
