/*
 * Builds the errors shown when a client cannot be wired. Each factory composes the full
 * user-facing message first, then stores the parts it was made from, so callers can show what() or
 * read the single fields.
 */
#include "Managers/Wiring/WiringError.hpp"

#include <filesystem>
#include <utility>

namespace varno {

WiringError WiringError::unparseableConfig(std::string fileName, std::string path,
                                           std::string serversKey, std::string reason) {
  // A reference to one of the parameters, so the message must be built before either string is
  // moved away below.
  const auto& shownPath = path.empty() ? fileName : path;
  WiringError error(Kind::unparseableConfig,
                    "Couldn't update " + fileName + " \u2014 " + reason + ". Varno left " +
                        shownPath + " untouched to avoid data loss. Fix it by hand, then retry.");
  error.fileName_ = std::move(fileName);
  error.path_ = std::move(path);
  error.serversKey_ = std::move(serversKey);
  error.reason_ = std::move(reason);
  return error;
}

WiringError WiringError::nativeRouterMissing() {
  return WiringError(Kind::nativeRouterMissing,
                     "Native router not installed at ~/.agent/bin/quorl-mcp-router \u2014 build "
                     "& install it first.");
}

WiringError WiringError::unsafeRewrite(std::string path, std::string reason) {
  WiringError error(Kind::unsafeRewrite, "Varno left " + path +
                                             " untouched: its MCP servers are in a form Varno "
                                             "can't rewrite safely (" +
                                             reason + ").");
  // Must run before `path` is moved on the next line; "/a/b/config.toml" gives "config.toml".
  error.fileName_ = std::filesystem::path(path).filename().string();
  error.path_ = std::move(path);
  error.serversKey_ = "mcp_servers";
  error.reason_ = std::move(reason);
  return error;
}

}  // namespace varno
