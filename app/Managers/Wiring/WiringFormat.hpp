#pragma once

#include <string>
#include <vector>

namespace varno {

// Keys of a key path joined with "." ("mcp.servers"), as the path is shown to the user.
inline std::string joinedKeyPath(std::vector<std::string>::const_iterator begin,
                                 std::vector<std::string>::const_iterator end) {
  std::string joined;
  for (auto key = begin; key != end; ++key) {
    if (key != begin) joined += '.';
    joined += *key;
  }
  return joined;
}
inline std::string joinedKeyPath(const std::vector<std::string>& path) {
  return joinedKeyPath(path.begin(), path.end());
}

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
  std::string joinedServersPath() const { return joinedKeyPath(serversPath); }

  friend bool operator==(const WiringFormat&, const WiringFormat&) = default;

  Kind kind;
  std::vector<std::string> serversPath;
};

}  // namespace varno
