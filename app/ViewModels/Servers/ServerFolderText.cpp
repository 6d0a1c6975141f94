/*
 * Words the folder a local server starts in, and what that choice means for secret prompts. Both
 * the inspector's details and the switch-on confirmation put "Runs in " before the phrase from
 * described, so it must read on from there.
 */
#include "ViewModels/Servers/ServerFolderText.hpp"

#include "QuorlMCPStore/Records/ServerFolder.hpp"

namespace varno::ServerFolderText {

std::string quotedAlternatives(const std::vector<std::string>& words) {
  std::string text;
  for (std::size_t index = 0; index < words.size(); ++index) {
    if (index > 0) text += index + 1 == words.size() ? " or " : ", ";
    text += "\u201C" + words[index] + "\u201D";
  }
  return text;
}

std::string described(const ServerStartFolder& folder) {
  switch (folder.kind) {
    case ServerStartFolder::Kind::home:
      // With no held words the home folder is the whole answer; otherwise both possible folders
      // are named.
      if (folder.heldWords.empty()) return "your home folder (~)";
      return "your home folder (~), or the folder your agent was started in when it holds " +
             quotedAlternatives(folder.heldWords);
    case ServerStartFolder::Kind::agentsFolder:
      return "the folder your agent was started in";
    case ServerStartFolder::Kind::chosen:
      break;
  }
  const std::string chosen = folder.chosen.value_or("");
  // The stored marker is replaced by words; any other chosen folder is shown exactly as written.
  if (chosen == ServerFolder::routerFolder) return "the folder your agent was started in";
  return chosen;
}

std::optional<std::string> onceOnlyNote(const ServerStartFolder& folder) {
  if (!folder.givenVaultValue) return std::nullopt;
  // Already in the agent's folder, the note states a present cost; elsewhere it warns of what
  // choosing "." would bring.
  if (folder.inAgentsFolder()) {
    return "Each start asks you again for its secret (\u201COnce\u201D only): " +
           std::string(agentChangesWhatRuns) + ".";
  }
  return "Choosing \u201C.\u201D makes each start ask you again for its secret (\u201COnce\u201D "
         "only): " +
         std::string(agentChangesWhatRuns) + ".";
}

}  // namespace varno::ServerFolderText
