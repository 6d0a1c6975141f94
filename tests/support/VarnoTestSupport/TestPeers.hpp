#pragma once

#include <filesystem>
#include <optional>

namespace varno::testing {

// The server-everything script among the installed test peers, or nothing when the peers are
// not installed.
std::optional<std::filesystem::path> serverEverythingScript();

}  // namespace varno::testing
