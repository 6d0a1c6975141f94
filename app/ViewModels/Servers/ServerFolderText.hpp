#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuorlMCP/Vault/ServerStartFolder.hpp"

namespace varno::ServerFolderText {

// The folder a server runs in, as a phrase: "your home folder (~)" (with ", or the folder your
// agent was started in when it holds “server.py”" for a start whose bare words the agent's folder
// may hold), "the folder your agent was started in" (also for a chosen "."), or the chosen folder
// as the entry writes it.
std::string described(const ServerStartFolder& folder);

// The words in typographic quotes, the last two joined by "or": "“a”, “b” or “c”".
std::string quotedAlternatives(const std::vector<std::string>& words);

// What a start given a vault value in the agent's folder costs, where the folder is chosen:
// each start asks again ("Once" only), as the agent can change what runs there. Elsewhere, what
// choosing "." would cost. None for a server given no vault value.
std::optional<std::string> onceOnlyNote(const ServerStartFolder& folder);

// The sentence the notes share: why a start in the agent's folder asks every time.
inline constexpr std::string_view agentChangesWhatRuns =
    "your agent can change what runs in its own folder";

}  // namespace varno::ServerFolderText
