#pragma once

#include <string>

#include "QuorlMCP/Vault/ServerStartFolder.hpp"

namespace varno::ServerFolderText {

// The folder a server runs in, as a phrase: "your home folder (~)", "the folder your agent was
// started in" (also for a chosen "."), or the chosen folder as the entry writes it.
std::string described(const ServerStartFolder& folder);

}  // namespace varno::ServerFolderText
