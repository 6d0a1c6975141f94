#pragma once

#include <string>
#include <vector>

namespace varno {

// How a client's configuration files are read and written.
struct WiringFormat {
  enum class Kind {
    // A JSON file; `serversPath` leads from the top-level object to the object that maps
    // server names to definitions.
    jsonObject,
    // A TOML file whose servers are the tables [mcp_servers.<name>].
    toml,
  };

  static WiringFormat jsonObject(std::vector<std::string> serversPath) {
    return {Kind::jsonObject, std::move(serversPath)};
  }
  static WiringFormat toml() { return {Kind::toml, {}}; }

  bool isJson() const { return kind == Kind::jsonObject; }
  // The servers key path joined with "." ("mcp.servers"); empty for TOML.
  std::string joinedServersPath() const {
    std::string joined;
    for (const auto& key : serversPath) {
      if (!joined.empty()) joined += '.';
      joined += key;
    }
    return joined;
  }

  friend bool operator==(const WiringFormat&, const WiringFormat&) = default;

  Kind kind;
  std::vector<std::string> serversPath;
};

}  // namespace varno
