#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuorlMCPStore/ExposureMode.hpp"
#include "QuorlMCPStore/ServerEntry.hpp"

namespace varno {

// The application's entry of router_config.json, field for field; absent fields stay absent in
// the file.
using MCPServerJSON = ServerEntry;

// One server as the application lists it.
struct MCPServer {
  // The server's name, which is unique in router_config.json.
  std::string id;
  std::string name;
  std::optional<std::string> command;
  std::vector<std::string> args;
  std::optional<std::string> url;
  bool isActive = true;
  ExposureMode exposure = ExposureMode::routed;

  bool operator==(const MCPServer&) const = default;
};

}  // namespace varno
