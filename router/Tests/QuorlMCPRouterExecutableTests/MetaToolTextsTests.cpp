/*
 * Pins the exact wording of the texts built for server listings, searches, activation and release.
 * Most cases fill a ServerListInfo through server(), change a field or two and compare the whole
 * line, so they also fix which detail wins when several are set. The listing and the no-match note
 * are built from those same lines, so a change to the line format shows up in several tests.
 */
#include <gtest/gtest.h>

#include "QuorlMCPRouterExecutable/MetaToolTexts.hpp"

namespace varno {
namespace {

// Defaults describe an active, cold server without an error. The description and the count of 2
// tools are the same for every state, so the expected lines show which states print them.
ServerListInfo server(std::string name, DiscoveryState state, bool active = true, bool warm = false,
                      std::optional<std::string> error = std::nullopt) {
  ServerListInfo info;
  info.name = std::move(name);
  info.description = "2 tools \u2014 node index.js";
  info.active = active;
  info.warm = warm;
  info.toolCount = 2;
  info.state = state;
  info.error = std::move(error);
  return info;
}

TEST(MetaToolTexts, ServerLineByState) {
  // The line is made of the name, the state tag, active or released with warm or cold, and a tail
  // chosen by state. Of the states tried here, only the available one uses the description as its
  // tail.
  EXPECT_EQ(formatServerLine(server("a", DiscoveryState::available, true, true)),
            "- **a** [AVAILABLE] (active, warm) \u2014 2 tools \u2014 node index.js");
  EXPECT_EQ(formatServerLine(server("b", DiscoveryState::needsActivation, false, false)),
            "- **b** [NEEDS_ACTIVATION] (released, cold) \u2014 not warmed yet \u2014 call "
            "use_server(\"b\") to activate");
  EXPECT_EQ(formatServerLine(server("c", DiscoveryState::needsAuth)),
            "- **c** [NEEDS_AUTH] (active, cold) \u2014 missing credential \u2014 grant the "
            "required secret in the Vault, then use_server");
  // A known error replaces the stock hint about granting a secret.
  EXPECT_EQ(
      formatServerLine(server("c", DiscoveryState::needsAuth, true, false, "401 Unauthorized")),
      "- **c** [NEEDS_AUTH] (active, cold) \u2014 401 Unauthorized");
  // Without an error text the line still gives a cause, "unknown error", instead of ending after
  // the colon.
  EXPECT_EQ(formatServerLine(server("d", DiscoveryState::failed)),
            "- **d** [FAILED] (active, cold) \u2014 connect/harvest failed: unknown error");
  EXPECT_EQ(formatServerLine(server("d", DiscoveryState::failed, true, false, "Harvest error: x")),
            "- **d** [FAILED] (active, cold) \u2014 connect/harvest failed: Harvest error: x");
  EXPECT_EQ(formatServerLine(server("e", DiscoveryState::emptyByDesign)),
            "- **e** [EMPTY_BY_DESIGN] (active, cold) \u2014 connected but exposes no tools");
}

// What the line says of a missing secret, or of variables of the agents' environment, names
// them; an available server keeps its tools and gets the note after them.
TEST(MetaToolTexts, ServerLineNamesWhatIsMissing) {
  // The error "aborted" is set on purpose: named missing secrets take precedence, so it does not
  // appear in the expected line.
  ServerListInfo locked = server("l", DiscoveryState::needsAuth, true, false, "aborted");
  locked.missingSecrets = {"A_TOKEN", "B_KEY"};
  EXPECT_EQ(formatServerLine(locked),
            "- **l** [NEEDS_AUTH] (active, cold) \u2014 missing credential \u2014 add A_TOKEN and "
            "B_KEY to the Vault, then call use_server(\"l\")");
  // What the vault said of each decides what the line asks for: only a secret it does not hold
  // is to be added.
  const struct {
    // Keyed by secret name; a missing secret without an entry is treated as one to be added.
    std::map<std::string, std::string> causes;
    std::string asked;
  } causes[] = {
      {{{"A_TOKEN", "no secret of that name in the Vault"}}, "add A_TOKEN and B_KEY to the Vault"},
      {{{"A_TOKEN", "the Vault is switched off in Varno"},
        {"B_KEY", "the Vault is switched off in Varno"}},
       "Varno gave no A_TOKEN and B_KEY (the Vault is switched off in Varno)"},
      {{{"A_TOKEN", "denied in Varno"}, {"OTHER", "Varno is not running"}},
       "add B_KEY to the Vault; Varno gave no A_TOKEN (denied in Varno)"},
      {{{"A_TOKEN", "denied in Varno"}, {"B_KEY", "Varno is not running"}},
       "Varno gave no A_TOKEN (denied in Varno); Varno gave no B_KEY (Varno is not running)"},
  };
  // Secrets with the same cause share one clause, and different causes get a clause each. In the
  // third case A_TOKEN was denied, B_KEY has no cause and so is to be added, and OTHER is passed
  // over because it is not among the missing secrets. The clause asking for additions comes first.
  for (const auto& c : causes) {
    // Replaces the whole map, so no cause carries over from the round before.
    locked.secretCauses = c.causes;
    EXPECT_EQ(formatServerLine(locked),
              "- **l** [NEEDS_AUTH] (active, cold) \u2014 missing "
              "credential \u2014 " +
                  c.asked + ", then call use_server(\"l\")");
  }
  // The error "not set" gives way to the named variables, just as an error does to missing
  // secrets.
  ServerListInfo weather = server("w", DiscoveryState::failed, true, false, "not set");
  weather.unsetVariables = {"A", "B", "C"};
  EXPECT_EQ(formatServerLine(weather),
            "- **w** [FAILED] (active, cold) \u2014 reads A, B and C from the environment the "
            "agents run in, and they are not set there \u2014 set them where the agent starts, or "
            "keep the values in the Vault instead (${vault:A}, ${vault:B} and ${vault:C})");
  weather.state = DiscoveryState::available;
  // A single name switches the sentence to the singular: "it is not set", "set it", "keep the
  // value".
  weather.unsetVariables = {"A"};
  EXPECT_EQ(formatServerLine(weather),
            "- **w** [AVAILABLE] (active, cold) \u2014 2 tools \u2014 node index.js \u2014 reads A "
            "from the environment the agents run in, and it is not set there \u2014 set it where "
            "the agent starts, or keep the value in the Vault instead (${vault:A})");
  // An agent's local server that waits for the user is said so, whatever else is known of it.
  ServerListInfo agents = server("n", DiscoveryState::needsAuth, true, false, "exited");
  // The refusal outranks both the error "exited" and the unset variable added below; neither
  // appears in the expected line.
  agents.startRefusal =
      "Server \"n\" was not started: in Varno, switch it off and on again and confirm its command.";
  agents.unsetVariables = {"A"};
  EXPECT_EQ(formatServerLine(agents),
            "- **n** [NEEDS_AUTH] (active, cold) \u2014 Server \"n\" "
            "was not started: in Varno, switch it off and on again and confirm its command.");
  // In the available state the description stays and the refusal follows it, still without a word
  // on the unset variable A.
  agents.state = DiscoveryState::available;
  EXPECT_EQ(formatServerLine(agents),
            "- **n** [AVAILABLE] (active, cold) \u2014 2 tools \u2014 node index.js \u2014 Server "
            "\"n\" was not started: in Varno, switch it off and on again and confirm its command.");
}

TEST(MetaToolTexts, ServerListingAndNoMatchNote) {
  // An empty list gives one plain sentence, with neither heading nor legend.
  EXPECT_EQ(serverListText({}), "No child servers are configured/eligible.");
  EXPECT_EQ(serverListText({server("a", DiscoveryState::available)}),
            "Child MCP servers:\n\n- **a** [AVAILABLE] (active, cold) \u2014 2 tools \u2014 node "
            "index.js\n\nState legend: AVAILABLE (tools ready) \u00b7 NEEDS_ACTIVATION (run "
            "use_server to warm) \u00b7 NEEDS_AUTH (missing credential) \u00b7 FAILED "
            "(connect/harvest error) \u00b7 EMPTY_BY_DESIGN (connected, exposes no tools).");

  const std::string noMatch =
      "No matching tools found for your query. Try different keywords, or list_servers / "
      "use_server to pull in a toolset.";
  // With only available servers the bare message is returned, since there is no server to warn
  // about.
  EXPECT_EQ(noMatchingToolsText({server("a", DiscoveryState::available)}), noMatch);
  // Servers b and c are listed with their usual lines, while a is left out because its tools can
  // already be found.
  EXPECT_EQ(noMatchingToolsText({server("a", DiscoveryState::available),
                                 server("b", DiscoveryState::emptyByDesign),
                                 server("c", DiscoveryState::failed)}),
            noMatch +
                "\n\nNote: these servers have tools that are NOT yet searchable in their current "
                "state:\n- **b** [EMPTY_BY_DESIGN] (active, cold) \u2014 connected but exposes no "
                "tools\n- **c** [FAILED] (active, cold) \u2014 connect/harvest failed: unknown "
                "error");
}

TEST(MetaToolTexts, SearchBlocks) {
  SemanticSearchResult first;
  // The schema text is parsed and printed anew: keys are sorted, so "a/b" moves from last to
  // first, the slash is escaped, and each colon has a space on both sides.
  first.tool = IndexableTool("fake__echo", "Echo it", "fake",
                             R"({"name":"echo","inputSchema":{"type":"object"},"a/b":1})");
  first.confidence = 0.29;  // 28.999… truncates to 28
  first.reason = "name match";
  SemanticSearchResult second;
  // Text that does not parse as JSON is put into the block unchanged, so a bad schema does not
  // lose the search result.
  second.tool = IndexableTool("fake__raw", "Raw", "fake", "not json");
  second.confidence = 1.0;
  second.reason = "intent match";
  // The rule and blank line stand between results only; nothing follows the last block.
  EXPECT_EQ(searchResultsText({first, second}),
            "Here are the top tools matching your query:\n\n"
            "### Tool: `fake__echo`\n* **Server**: fake\n* **Confidence**: 28% (name match)\n"
            "* **Description**: Echo it\n* **Parameters (JSON Schema)**:\n```json\n{\n"
            "  \"a\\/b\" : 1,\n  \"inputSchema\" : {\n    \"type\" : \"object\"\n  },\n"
            "  \"name\" : \"echo\"\n}\n```\n---\n\n"
            "### Tool: `fake__raw`\n* **Server**: fake\n* **Confidence**: 100% (intent match)\n"
            "* **Description**: Raw\n* **Parameters (JSON Schema)**:\n```json\nnot json\n```");
}

TEST(MetaToolTexts, UseAndRelease) {
  EXPECT_EQ(useServerText("fake", {"fake__echo", "fake__pid"}),
            "Server \"fake\" is now active and warm. Its tools (2):\n- fake__echo\n- fake__pid");
  // An empty tool list is a valid outcome: the count reads 0 and "(none)" takes the place of the
  // bullets.
  EXPECT_EQ(useServerText("empty", {}),
            "Server \"empty\" is now active and warm. Its tools (0):\n(none)");
  EXPECT_EQ(releaseServerText("x"),
            "Server \"x\" released \u2014 reaped and dropped from this session's "
            "search/execute.");
}

}  // namespace
}  // namespace varno
