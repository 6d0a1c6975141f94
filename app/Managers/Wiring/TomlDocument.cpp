/*
 * Reads MCP servers out of TOML text with toml++ and judges rewrites of that text by parsed value
 * rather than by spelling. Each public function parses its own input and keeps nothing between
 * calls. Reading turns the members of mcp_servers into Server records, while the rewrite check
 * compares every other top-level key before and after, then holds the new mcp_servers against a
 * table built from the expected sources.
 */
#include "Managers/Wiring/TomlDocument.hpp"

#include <toml++/toml.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <tuple>
#include <type_traits>

#include "Managers/Wiring/RouterKeys.hpp"

namespace varno::TomlDocument {
namespace {

constexpr std::string_view serversKey = "mcp_servers";

// Turns the parser's exception into nullopt, for callers that need no reason; parseError and
// rewriteProblem catch it themselves because they report its description.
std::optional<toml::table> parsed(std::string_view text) {
  try {
    return toml::parse(text);
  } catch (const toml::parse_error&) {
    return std::nullopt;
  }
}

// One element of another type voids the whole array: ["a", 1] gives nullopt, not {"a"}. An empty
// array gives an empty vector, which is not the same as nullopt.
std::optional<std::vector<std::string>> stringArray(const toml::node* node) {
  const auto* array = node ? node->as_array() : nullptr;
  if (!array) return std::nullopt;
  std::vector<std::string> strings;
  for (const auto& element : *array) {
    const auto* text = element.as_string();
    if (!text) return std::nullopt;
    strings.push_back(text->get());
  }
  return strings;
}

// Like stringArray, all or nothing: a single value that is not a string makes the whole table
// count as absent.
std::optional<std::map<std::string, std::string>> stringTable(const toml::node* node) {
  const auto* table = node ? node->as_table() : nullptr;
  if (!table) return std::nullopt;
  std::map<std::string, std::string> strings;
  for (const auto& [key, value] : *table) {
    const auto* text = value.as_string();
    if (!text) return std::nullopt;
    strings[std::string(key.str())] = text->get();
  }
  return strings;
}

std::optional<std::string> string(const toml::node* node) {
  const auto* text = node ? node->as_string() : nullptr;
  if (!text) return std::nullopt;
  return text->get();
}

Server server(std::string name, const toml::table& table) {
  Server server;
  server.name = std::move(name);
  server.command = string(table.get("command"));
  server.args = stringArray(table.get("args")).value_or(std::vector<std::string>());
  server.env = stringTable(table.get("env")).value_or(std::map<std::string, std::string>());
  server.url = string(table.get("url"));
  auto headers = stringTable(table.get("headers"));
  // The fallback applies only when "headers" is missing or unusable. An empty "headers" table is
  // still a result, so "http_headers" is then not read.
  if (!headers) headers = stringTable(table.get("http_headers"));
  server.headers = headers.value_or(std::map<std::string, std::string>());
  server.envHttpHeaders =
      stringTable(table.get("env_http_headers")).value_or(std::map<std::string, std::string>());
  server.bearerTokenEnvVar = string(table.get("bearer_token_env_var"));
  server.envVars = stringArray(table.get("env_vars")).value_or(std::vector<std::string>());
  server.cwd = string(table.get("cwd"));
  if (const auto* enabled = table.get("enabled"); enabled && enabled->is_boolean()) {
    server.enabled = enabled->as_boolean()->get();
  }
  // Stays optional, unlike the lists with a default: "enabled_tools = []" gives an empty list, a
  // missing key gives nullopt, and callers can tell the two apart.
  server.enabledTools = stringArray(table.get("enabled_tools"));
  server.disabledTools =
      stringArray(table.get("disabled_tools")).value_or(std::vector<std::string>());
  return server;
}

// Whether two nodes hold the same value (tables and arrays compared member by member).
bool same(const toml::node& a, const toml::node& b) {
  // The cast below relies on this check: visit supplies the concrete type of a, and b may be cast
  // to it only when both types are equal.
  if (a.type() != b.type()) return false;
  return a.visit([&b](const auto& node) {
    using Node = std::remove_cvref_t<decltype(node)>;
    return node == static_cast<const Node&>(b);
  });
}

const toml::table* serversTable(const toml::table& document) {
  return document.get_as<toml::table>(serversKey);
}

// The keys of both tables whose values differ, in key order; the first one names the problem.
std::optional<std::string> firstDifference(const toml::table& before, const toml::table& after) {
  // Keys are gathered from both sides so that an added key is found as well as a removed one; the
  // set makes the reported key the first in sorted order.
  std::set<std::string> keys;
  for (const auto& [key, value] : before) keys.insert(std::string(key.str()));
  for (const auto& [key, value] : after) keys.insert(std::string(key.str()));
  for (const auto& key : keys) {
    // Changes to the servers are expected in a rewrite; rewriteProblem checks them separately.
    if (key == serversKey) continue;
    const auto* old = before.get(key);
    const auto* now = after.get(key);
    if (!old || !now || !same(*old, *now)) return key;
  }
  return std::nullopt;
}

// Builds the servers a rewrite should end up with. A source that is not TOML, or has no
// mcp_servers table, adds nothing.
toml::table expectedTable(const ExpectedServers& expected) {
  toml::table servers;
  for (const auto source : expected.sources) {
    const auto document = parsed(source);
    const auto* table = document ? serversTable(*document) : nullptr;
    if (!table) continue;
    for (const auto& [key, value] : *table) {
      if (!expected.keepRouterEntries && RouterKeys::isRouterKey(key.str())) continue;
      // The first source to name a server wins: if two sources both define "a", the definition in
      // the earlier one is kept whole and nothing is merged from the later one.
      if (!servers.contains(key.str())) servers.insert(key, value);
    }
  }
  return servers;
}

bool sameServers(const toml::table& a, const toml::table& b) {
  // With equal sizes, finding each key of a in b proves that both hold the same keys, so b needs
  // no loop of its own.
  if (a.size() != b.size()) return false;
  for (const auto& [key, value] : a) {
    const auto* other = b.get(key.str());
    if (!other || !same(*other, value)) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> parseError(std::string_view text) {
  try {
    (void)toml::parse(text);
    return std::nullopt;
  } catch (const toml::parse_error& error) {
    std::ostringstream reason;
    reason << error.description() << " at line " << error.source().begin.line << ", column "
           << error.source().begin.column;
    return reason.str();
  }
}

std::optional<std::vector<Server>> servers(std::string_view text) {
  const auto document = parsed(text);
  if (!document) return std::nullopt;
  std::vector<std::pair<std::tuple<unsigned, unsigned, std::string>, Server>> found;
  if (const auto* table = serversTable(*document)) {
    for (const auto& [key, value] : *table) {
      const auto* definition = value.as_table();
      if (!definition) continue;
      const auto& where = value.source().begin;
      std::string name(key.str());
      found.push_back({{where.line, where.column, name}, server(name, *definition)});
    }
  }
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Server> listed;
  for (auto& [where, server] : found) listed.push_back(std::move(server));
  return listed;
}

std::optional<std::string> unrewritableServers(std::string_view text) {
  const auto document = parsed(text);
  if (!document) return std::nullopt;
  const auto* node = document->get(serversKey);
  if (!node) return std::nullopt;
  const auto* table = node->as_table();
  // The type is tested before the inline form, so "mcp_servers = 3" and "mcp_servers = {}" get
  // different reasons.
  if (!table) return "mcp_servers is not a table";
  if (table->is_inline()) return "mcp_servers is an inline table";
  return std::nullopt;
}

std::optional<std::string> rewriteProblem(std::string_view before, std::string_view after,
                                          const std::optional<ExpectedServers>& expected) {
  const auto old = parsed(before);
  if (!old) return "the original text is not valid TOML";
  toml::table now;
  try {
    now = toml::parse(after);
  } catch (const toml::parse_error& error) {
    return "the rewritten text would not be valid TOML: " + std::string(error.description());
  }
  // Runs even without expected servers, so changes outside mcp_servers are reported in either
  // case.
  if (const auto key = firstDifference(*old, now)) {
    return "the rewrite would change the value of " + *key;
  }
  if (!expected) return std::nullopt;
  const auto* node = now.get(serversKey);
  if (node && !node->as_table()) return "the rewritten mcp_servers would not be a table";
  // Stands in for a missing mcp_servers, so a rewrite that removed the last server passes when no
  // servers are expected. It is a named object because the reference below may bind to it.
  const toml::table none;
  const auto& servers = node ? *node->as_table() : none;
  if (!sameServers(servers, expectedTable(*expected))) {
    return "the rewritten mcp_servers would not hold exactly the expected servers";
  }
  return std::nullopt;
}

std::string serverTables(std::string_view text, const std::vector<std::string>& leftOut) {
  const auto document = parsed(text);
  const auto* table = document ? serversTable(*document) : nullptr;
  if (!table) return {};
  toml::table kept;
  for (const auto& [key, value] : *table) {
    const std::string name(key.str());
    if (RouterKeys::isRouterKey(name)) continue;
    if (std::find(leftOut.begin(), leftOut.end(), name) != leftOut.end()) continue;
    // Copies the parsed value, not its text, so comments and the original layout do not reach the
    // output.
    kept.insert(key, value);
  }
  // Returns before formatting so that no empty mcp_servers table is written when every server was
  // left out.
  if (kept.empty()) return {};
  toml::table root;
  root.insert(serversKey, std::move(kept));
  std::ostringstream out;
  out << toml::toml_formatter(root);
  return out.str();
}

}  // namespace varno::TomlDocument
