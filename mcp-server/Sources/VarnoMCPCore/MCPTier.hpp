#pragma once

namespace varno {

// Which build of the store-management server is running. The management tier is the one the
// application installs and registers for every agent, so it leaves out the destructive tools.
enum class MCPTier { developer, management };

}  // namespace varno
