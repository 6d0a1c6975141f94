#pragma once

#include "QuorlMCPRouterExecutable/ToolAnswer.hpp"
#include "QuorlMCPStore/Records/AnyCodable.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"

namespace varno {

// The vault_inject meta-tool: resolves every `${vault:NAME}` of `command` and of the values of
// `env_vars` through the vault broker (each asked with the command as the agent wrote it, for
// the user's consent), runs the command with /bin/zsh when every reference resolved, and
// answers its exit status and outputs with each secret value replaced by "[REDACTED]". A
// command whose text and env_vars hold no reference is refused (kNoVaultReferenceText) before
// anything runs or is asked; a reference left unresolved aborts before anything runs. Every
// outcome past the argument check adds one line to the call log.
ToolAnswer vaultInjectTool(const AnyCodable& arguments, const StoreManager& store);

inline constexpr std::string_view kNoVaultReferenceText =
    "vault_inject runs only a command that uses the vault; run other commands in your own shell";

}  // namespace varno
