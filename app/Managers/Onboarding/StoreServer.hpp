#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace varno {

// One server of the store as the removal of routing writes it into a client.
struct StoreServer {
  std::string name;
  std::string command;  // empty when not a string
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  std::optional<std::string> url;
  // A remote server's HTTP headers, as the store keeps them (vault references included).
  std::map<std::string, std::string> headers;

  bool isRemote() const { return url && !url->empty(); }

  // The usable servers of router_config.json's mcpServers (a command or a url), without the
  // router's own entries, sorted by name; none when the file cannot be read or parsed.
  static std::vector<StoreServer> read(const std::filesystem::path& routerConfig);

  friend bool operator==(const StoreServer&, const StoreServer&) = default;
};

}  // namespace varno
