/*
 * Wraps the name, exactly as given, in the reference's fixed marks.
 */
#include "Support/VaultReference.hpp"

namespace varno {

std::string vaultReference(std::string_view name) { return "${vault:" + std::string(name) + "}"; }

}  // namespace varno
