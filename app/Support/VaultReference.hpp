#pragma once

#include <string>
#include <string_view>

namespace varno {

// "${vault:<name>}": what the store holds in place of a secret's value.
std::string vaultReference(std::string_view name);

}  // namespace varno
