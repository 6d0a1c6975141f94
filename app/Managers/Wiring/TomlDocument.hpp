#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A client's TOML configuration read by a real TOML parser: the servers exactly as the client
// itself reads them (every kind of string, multi-line arrays, comments, dotted keys, inline
// tables, "\r\n" line ends), and the check that a line-based rewrite changed nothing it must not.
namespace varno::TomlDocument {

// One member of the mcp_servers table. A value of the wrong type counts as absent: an args
// array holding a number gives no arguments, an env table holding one gives no environment.
struct Server {
  std::string name;
  std::optional<std::string> command;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  std::optional<std::string> url;
  // The "headers" table, else "http_headers".
  std::map<std::string, std::string> headers;
  // Headers whose value the client takes from the named variable of its environment.
  std::map<std::string, std::string> envHttpHeaders;
  // The variable of the client's environment holding its bearer token.
  std::optional<std::string> bearerTokenEnvVar;
  // Variables of the client's own environment it passes on to a local server.
  std::vector<std::string> envVars = {};
  // The folder the client starts a local server in ("cwd"), when it names one.
  std::optional<std::string> cwd = std::nullopt;
  // The client's switch for the whole server (absent: on).
  std::optional<bool> enabled = std::nullopt;
  // The tools the client allows alone, when it names them; the tools it switches off.
  std::optional<std::vector<std::string>> enabledTools = std::nullopt;
  std::vector<std::string> disabledTools = {};

  friend bool operator==(const Server&, const Server&) = default;
};

// Why the text is not a TOML document ("<parser's description> at line <n>, column <m>");
// nullopt when it is one.
std::optional<std::string> parseError(std::string_view text);

// Every table in mcp_servers, in the order the file writes them; nullopt when the text is not
// TOML. A file without mcp_servers (or whose mcp_servers is no table) has none.
std::optional<std::vector<Server>> servers(std::string_view text);

// Why the file's MCP servers cannot be rewritten line by line, such as an inline mcp_servers
// table, which no table header may extend; nullopt when they can (or there are none, or the text
// is not TOML).
std::optional<std::string> unrewritableServers(std::string_view text);

// What the mcp_servers table of a rewritten text must hold: the servers of each source text, in
// order, a name taken by an earlier source not taken again. Router entries are left out unless
// `keepRouterEntries`.
struct ExpectedServers {
  std::vector<std::string_view> sources;
  bool keepRouterEntries = false;
};

// Why `after` is no safe rewrite of `before`: it is not TOML, a key outside mcp_servers holds
// another value than before (or is added or gone), or its mcp_servers differs from `expected`
// (not checked without one). nullopt when it is safe. `before` must be TOML.
std::optional<std::string> rewriteProblem(std::string_view before, std::string_view after,
                                          const std::optional<ExpectedServers>& expected);

// The mcp_servers of the text, without the router entries and the servers named in `leftOut`,
// written as TOML tables ("" for none); lines end in "\n".
std::string serverTables(std::string_view text, const std::vector<std::string>& leftOut);

}  // namespace varno::TomlDocument
