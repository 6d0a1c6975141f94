#pragma once

#include <filesystem>

#include "Managers/Vault/VaultBrokerController.hpp"

namespace varno {

// Hands the broker the agent marks of the store at `agentRoot`: a server's mark and switch are
// read at each request (the management server marks servers, and switches them, while Varno
// runs), and the user's remembered approval of a marked server clears its mark only for the
// definition the panel showed, so an agent's change made since keeps it marked.
void useStoreAgentMarks(VaultBrokerController::Options& options,
                        const std::filesystem::path& agentRoot);

}  // namespace varno
