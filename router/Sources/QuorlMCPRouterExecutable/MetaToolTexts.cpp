/*
 * Turns server states and search results into the markdown that the meta-tools answer with;
 * nothing here starts, warms or releases a server. Every line about a server takes one path:
 * formatServerLine writes the fixed front and stateDetail picks the one explanation that helps
 * most. The server list and the empty search both use it, so a server reads the same in each. The
 * remembered schema texts are the only state kept between calls, and a mutex guards them because
 * requests may run on several threads.
 */
#include "QuorlMCPRouterExecutable/MetaToolTexts.hpp"

#include <mutex>
#include <unordered_map>

#include "QuorlMCPOps/DiscoveryFailure.hpp"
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
    // A bare value such as 5 parses well but is no schema object, so it falls through and is
    // returned as it came, like text that does not parse.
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
    // The lock covers only the lookup and returns a copy, so another thread that clears the map
    // cannot pull the text away from this one.
    std::lock_guard lock(mutex);
    if (const auto found = remembered.find(schemaJSON); found != remembered.end()) {
      return found->second;
    }
  }
  // Done without the lock, so a large schema does not hold up other searches. Two threads may then
  // write the same schema at once; both get the same text, and emplace keeps the one stored first.
  std::string text = rewrittenSchemaText(schemaJSON);
  std::lock_guard lock(mutex);
  // Clearing comes before the insert, so the map never holds more than 512 entries: the 513th
  // distinct schema empties it and is then its only entry.
  if (remembered.size() >= kRemembered) remembered.clear();
  remembered.emplace(schemaJSON, text);
  return text;
}

// "WEATHER_TOKEN" or "A, B and C".
std::string namesText(const std::vector<std::string>& names) {
  if (names.size() < 2) return names.empty() ? std::string() : names.front();
  // The last name is kept out of the comma list because it follows "and": for A, B, C the head is
  // "A, B".
  const std::vector<std::string> head(names.begin(), names.end() - 1);
  return joinText(head, ", ") + " and " + names.back();
}

// A server whose entry reads variables from the environment the agents run in, where this
// router did not find them.
std::string environmentNote(const ServerListInfo& server) {
  // Chooses singular or plural for the whole sentence. stateDetail calls this only when at least
  // one variable is unset, so the list is not empty here.
  const bool one = server.unsetVariables.size() == 1;
  std::vector<std::string> references;
  for (const std::string& name : server.unsetVariables)
    references.push_back("${vault:" + name + "}");
  return "reads " + namesText(server.unsetVariables) +
         " from the environment the agents run in, and " + (one ? "it is" : "they are") +
         " not set there \u2014 set " + (one ? "it" : "them") +
         " where the agent starts, or keep " + (one ? "the value" : "the values") +
         " in the Vault instead (" + namesText(references) + ")";
}

// The order of the checks is the order of importance: a refusal to start comes first, then unset
// variables, and only then the advice that belongs to the state. Otherwise a server that cannot
// start could tell the agent to call use_server, which would not help.
std::string stateDetail(const ServerListInfo& server) {
  // What no call of the agent's can change, and what the user does about it.
  if (server.startRefusal) {
    // An AVAILABLE server keeps its description in front of the reason; in other states the reason
    // stands alone and replaces the state's own hint.
    if (server.state == DiscoveryState::available) {
      return server.description + " \u2014 " + *server.startRefusal;
    }
    return *server.startRefusal;
  }
  if (!server.unsetVariables.empty()) {
    if (server.state == DiscoveryState::available) {
      return server.description + " \u2014 " + environmentNote(server);
    }
    return environmentNote(server);
  }
  switch (server.state) {
    case DiscoveryState::available:
      return server.description;
    case DiscoveryState::needsActivation:
      return "not warmed yet \u2014 call use_server(\"" + server.name + "\") to activate";
    case DiscoveryState::needsAuth:
      // With the missing secrets known by name, the advice is built from them and their causes.
      // Without names, the recorded error is shown, and the general hint only when there is no
      // error either.
      if (!server.missingSecrets.empty()) {
        // As the vault said why it gave nothing: "add it" only for what it does not hold.
        return "missing credential \u2014 " +
               missingSecretsAdvice(server.missingSecrets, server.secretCauses) +
               ", then call use_server(\"" + server.name + "\")";
      }
      return server.error.value_or(
          "missing credential \u2014 grant the required secret in the Vault, then use_server");
    case DiscoveryState::failed:
      return "connect/harvest failed: " + server.error.value_or("unknown error");
    case DiscoveryState::emptyByDesign:
      return "connected but exposes no tools";
  }
  // Reached only if the state matches none of the cases above; the function must still return a
  // text.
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
  // Blocks keep the order of the results, so the caller's ranking is what the agent sees.
  for (const SemanticSearchResult& result : results) {
    blocks.push_back(
        "### Tool: `" + result.tool.name + "`\n" + "* **Server**: " + result.tool.serverName +
        "\n" + "* **Confidence**: " + std::to_string(confidencePercent(result.confidence)) + "% (" +
        result.reason + ")\n" + "* **Description**: " + result.tool.description + "\n" +
        "* **Parameters (JSON Schema)**:\n```json\n" + schemaText(result.tool.schemaJSON) +
        "\n```");
  }
  // A block ends at its closing code fence without a newline. The newline that starts the
  // separator ends that line, so the rule between two tools stands outside the code block.
  return "Here are the top tools matching your query:\n\n" + joinText(blocks, "\n---\n\n");
}

std::string noMatchingToolsText(const std::vector<ServerListInfo>& servers) {
  std::string text =
      "No matching tools found for your query. Try different keywords, or list_servers / "
      "use_server to pull in a toolset.";
  std::vector<std::string> lines;
  for (const ServerListInfo& server : servers) {
    // Only the state decides here: an AVAILABLE server is left out even when it has a start
    // refusal or unset variables, since the note is about tools that cannot be searched.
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
  // The count comes from the same list as the lines, so a server without tools reads "Its tools
  // (0):" followed by "(none)".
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
