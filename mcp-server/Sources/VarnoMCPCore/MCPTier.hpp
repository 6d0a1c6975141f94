#pragma once

#include <cstddef>
#include <functional>

namespace varno {

// Which build of the store-management server is running. The management tier is the one the
// application installs and registers for every agent, so it leaves out the destructive tools.
enum class MCPTier { developer, management };

}  // namespace varno

template <>
struct std::hash<varno::MCPTier> {
  std::size_t operator()(varno::MCPTier tier) const {
    return std::hash<int>{}(static_cast<int>(tier));
  }
};
