#include "Managers/Wiring/WiringError.hpp"

#include <utility>

namespace varno {

WiringError WiringError::unparseableConfig(std::string fileName, std::string path,
                                           std::string serversKey, std::string reason) {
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

}  // namespace varno
