#pragma once

#include <string_view>

namespace varno {

// Whether a variable's or header's name looks like it holds a secret: its upper case contains
// one of the words KEY, TOKEN, SECRET, PASSWORD, PASSWD, PAT, AUTH or CREDENTIAL. The hint of
// the add-server form, where the user reviews each row, and what the sync screens warn about; the
// onboarding's move into the vault, which nobody reviews, uses isSecretName.
bool looksSecret(std::string_view name);

}  // namespace varno
