#pragma once

#include <string>
#include <string_view>

namespace varno {

// The SHA-256 digest of `bytes` as 64 lower-case hex digits. The store library's own, so that
// the router, which loads no crypto library, can fingerprint what it asks the vault for.
std::string sha256Digest(std::string_view bytes);

}  // namespace varno
