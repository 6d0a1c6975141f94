#pragma once

#include <string>
#include <string_view>

namespace varno {

// "Couldn't store secret “<name>” in the Vault.": a keyring write that failed, shown in red by
// the add sheet and the inspector alike, which keep what was typed.
inline std::string couldNotStoreSecretText(std::string_view name) {
  std::string text = "Couldn't store secret \u201C";
  text += name;
  text += "\u201D in the Vault.";
  return text;
}

}  // namespace varno
