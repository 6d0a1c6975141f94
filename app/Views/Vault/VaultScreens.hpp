#pragma once

namespace varno {

// The vault section's screens for the screenshot mode, over the secrets and the audit log of the
// fixture home: "main.vault-grid" (the cards), "main.vault-off" (the prompt), "inspector.secret"
// (a secret's value shown, with its recent accesses) and "popover.add-secret" (the island's form
// with a name that is taken). "main.vault" is the list, as the shell registers every section.
void registerVaultScreens();

}  // namespace varno
