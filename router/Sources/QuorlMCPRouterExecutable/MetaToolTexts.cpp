#include "QuorlMCPRouterExecutable/MetaToolTexts.hpp"

#include <mutex>
#include <unordered_map>

#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "QuorlMCPStore/Records/AnyCodable.hpp"
#include "QuorlMCPStore/Text/TextJoin.hpp"

namespace varno {
namespace {

// A cached schema re-written in the store's pretty, sorted form; as it stands when it is not
// a JSON object or array.
std::string rewrittenSchemaText(const std::string& schemaJSON) {
  try {
    const AnyCodable value = parseJson(schemaJSON);
    if (value.is_object() || value.is_array()) return prettyJson(value, false);
  } catch (const std::exception&) {
  }
  return schemaJSON;
}

// The same, remembered: parsing and writing a schema anew costs more than ranking ten thousand
// tools, and agents search the same few tools again and again. Bounded, and emptied when full.
std::string schemaText(const std::string& schemaJSON) {
  static constexpr std::size_t kRemembered = 512;
  static std::mutex mutex;
  static std::unordered_map<std::string, std::string> remembered;
  {
    std::lock_guard lock(mutex);
    if (const auto found = remembered.find(schemaJSON); found != remembered.end()) {
      return found->second;
    }
  }
  std::string text = rewrittenSchemaText(schemaJSON);
  std::lock_guard lock(mutex);
  if (remembered.size() >= kRemembered) remembered.clear();
  remembered.emplace(schemaJSON, text);
  return text;
}

std::string stateDetail(const ServerListInfo& server) {
  switch (server.state) {
    case DiscoveryState::available:
      return server.description;
    case DiscoveryState::needsActivation:
      return "not warmed yet \u2014 call use_server(\"" + server.name + "\") to activate";
    case DiscoveryState::needsAuth:
      return server.error.value_or(
          "missing credential \u2014 grant the required secret in the Vault, then use_server");
    case DiscoveryState::failed:
      return "connect/harvest failed: " + server.error.value_or("unknown error");
    case DiscoveryState::emptyByDesign:
      return "connected but exposes no tools";
  }
  return server.description;
}

}  // namespace

std::string formatServerLine(const ServerListInfo& server) {
  return "- **" + server.name + "** [" + std::string(server.state.rawValue()) + "] (" +
         (server.active ? "active" : "released") + ", " + (server.warm ? "warm" : "cold") +
         ") \u2014 " + stateDetail(server);
}

std::string searchResultsText(const std::vector<SemanticSearchResult>& results) {
  std::vector<std::string> blocks;
  blocks.reserve(results.size());
  for (const SemanticSearchResult& result : results) {
    blocks.push_back(
        "### Tool: `" + result.tool.name + "`\n" + "* **Server**: " + result.tool.serverName +
        "\n" + "* **Confidence**: " + std::to_string(confidencePercent(result.confidence)) + "% (" +
        result.reason + ")\n" + "* **Description**: " + result.tool.description + "\n" +
        "* **Parameters (JSON Schema)**:\n```json\n" + schemaText(result.tool.schemaJSON) +
        "\n```");
  }
  return "Here are the top tools matching your query:\n\n" + joinText(blocks, "\n---\n\n");
}

std::string noMatchingToolsText(const std::vector<ServerListInfo>& servers) {
  std::string text =
      "No matching tools found for your query. Try different keywords, or list_servers / "
      "use_server to pull in a toolset.";
  std::vector<std::string> lines;
  for (const ServerListInfo& server : servers) {
    if (server.state != DiscoveryState::available) lines.push_back(formatServerLine(server));
  }
  if (!lines.empty()) {
    text +=
        "\n\nNote: these servers have tools that are NOT yet searchable in their current "
        "state:\n" +
        joinText(lines, "\n");
  }
  return text;
}

std::string serverListText(const std::vector<ServerListInfo>& servers) {
  if (servers.empty()) return "No child servers are configured/eligible.";
  std::vector<std::string> lines;
  lines.reserve(servers.size());
  for (const ServerListInfo& server : servers) lines.push_back(formatServerLine(server));
  return "Child MCP servers:\n\n" + joinText(lines, "\n") +
         "\n\nState legend: AVAILABLE (tools ready) \u00b7 NEEDS_ACTIVATION (run use_server to "
         "warm) \u00b7 NEEDS_AUTH (missing credential) \u00b7 FAILED (connect/harvest error) "
         "\u00b7 EMPTY_BY_DESIGN (connected, exposes no tools).";
}

std::string useServerText(const std::string& name, const std::vector<std::string>& toolNames) {
  std::vector<std::string> lines;
  lines.reserve(toolNames.size());
  for (const std::string& tool : toolNames) lines.push_back("- " + tool);
  return "Server \"" + name + "\" is now active and warm. Its tools (" +
         std::to_string(toolNames.size()) + "):\n" +
         (lines.empty() ? std::string("(none)") : joinText(lines, "\n"));
}

std::string releaseNotHeldText(const std::string& name) {
  return "Server \"" + name +
         "\" was not released: it is not active in this session. Use list_servers to see the "
         "servers and which are active.";
}

std::string releaseServerText(const std::string& name) {
  return "Server \"" + name +
         "\" released \u2014 reaped and dropped from this session's "
         "search/execute.";
}

}  // namespace varno
