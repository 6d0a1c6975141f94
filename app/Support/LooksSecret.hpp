#pragma once

#include <string_view>

namespace varno {

// Whether a variable's or header's name looks like it holds a secret: its upper case contains
// one of the words KEY, TOKEN, SECRET, PASSWORD, PASSWD, PAT, AUTH or CREDENTIAL. The one rule
// for the add-server form, the import into the vault and what the sync screens warn about.
bool looksSecret(std::string_view name);

}  // namespace varno
