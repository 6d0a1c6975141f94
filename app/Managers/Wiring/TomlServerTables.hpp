#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reads the [mcp_servers.<name>] tables of a client's TOML configuration line by line. This is
// not a TOML parser: it understands the plain "key = value" lines clients write for their
// servers, one-line arrays, and the env table of a server; anything else is passed over.
namespace varno::TomlServerTables {

// Discovery shows what a client lists; import copies what the router can start. They read
// sub-tables other than env differently: discovery skips their keys, import reads them as the
// server's own. Only import reads a remote server's url and headers.
enum class Reading { discovery, import };

struct Server {
  std::string name;
  std::optional<std::string> command;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  std::optional<std::string> url;              // import only
  std::map<std::string, std::string> headers;  // import only

  friend bool operator==(const Server&, const Server&) = default;
};

// Every server listed by its own table (or, for import, by a sub-table other than env), in the
// order first listed, each with its last command, arguments and environment. A sub-table alone
// (such as [mcp_servers.y.env] without [mcp_servers.y]) lists nothing.
std::vector<Server> read(std::string_view text, Reading reading);

}  // namespace varno::TomlServerTables
