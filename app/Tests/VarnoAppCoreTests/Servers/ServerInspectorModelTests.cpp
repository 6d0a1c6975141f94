#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"
#include "Servers/ServersScreenFixture.hpp"
#include "VarnoTestSupport/ScopedWorkingFolder.hpp"
#include "ViewModels/Servers/ServerInspectorModel.hpp"
#include "ViewModels/Servers/ServerItemModel.hpp"
#include "ViewModels/Shell/SelectionByName.hpp"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace varno::testing {
namespace {

// Lets a case give the content as JSON text. It has to be an array, since it is converted to a
// list of items.
MCPCallToolResult inspectorToolResult(const char* content,
                                      std::optional<bool> isError = std::nullopt) {
  return MCPCallToolResult{parseJson(content).get<std::vector<AnyCodable>>(), isError};
}

TEST(ServerInspectorRender, KeepsTextItemsOnTheirOwnLinesAndMarksErrors) {
  // Items are joined by a line feed and the result loses its leading blanks: "  padded \n" and "x"
  // give "padded \n\nx", where one line feed belongs to the text and one is the join. The 7 and
  // the item whose text is a number are skipped without leaving an empty line. An item with a text
  // but no type still counts. An error with no content keeps its heading.
  const struct {
    const char* content;
    std::optional<bool> isError;
    std::string expected;
  } cases[] = {
      {R"([{"type": "text", "text": "one"}, {"type": "text", "text": "two"}])", std::nullopt,
       "one\ntwo"},
      {R"([{"type": "image", "data": "AAAA"}])", std::nullopt, ""},
      {R"([{"type": "text", "text": "  padded \n"}, 7, {"text": 3}, {"text": "x"}])", false,
       "padded \n\nx"},
      {R"([])", true, "[tool error]\n"},
      {R"([{"type": "text", "text": "boom"}])", true, "[tool error]\nboom"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ServerInspectorModel::renderToolResult(inspectorToolResult(c.content, c.isError)),
              c.expected)
        << c.content;
  }
}

// The inspector over the screen fixture, with the facade's harvest and call replaced by stand-ins
// that record what they were asked.
class ServerInspectorModelTest : public ServersScreenTest {
 protected:
  void SetUp() override {
    ServersScreenTest::SetUp();
    writeConfig(R"({"mcpServers": {
      "local": {"command": "npx", "args": ["-y", "thing"]},
      "hosted": {"url": "https://mcp.example.com/mcp"},
      "bare": {"url": ""}}})");
    // Written out of order on purpose, so the sorted list expected later cannot come from the
    // order of writing.
    writeTool("local", "zeta", "Last by name");
    writeTool("local", "Alpha");
    writeTool("local", "beta", "b");
    load();
    makeInspector();
  }

  void makeInspector() {
    ServerInspectorModel::Work work;
    work.harvest = [this](const std::string& name) -> std::vector<HarvestResult> {
      // Recorded before the throw, so a failed attempt shows in the list too.
      harvested_.push_back(name);
      if (harvestThrows_) throw std::runtime_error("Server \"" + name + "\" not found");
      return harvestResults_;
    };
    work.toolCall = [this](const std::string& prefixed, const AnyCodable& args) {
      // The name arrives with the server in front, such as "local__beta", and is kept as received
      // so tests can check how it was put together.
      calls_.emplace_back(prefixed, args);
      if (callThrows_) throw std::runtime_error("Tool call timed out");
      return inspectorToolResult(R"([{"type": "text", "text": "ok"}])");
    };
    inspector_ = std::make_unique<ServerInspectorModel>(*manager_, *catalog_, dispatcher_, home_,
                                                        std::move(work));
  }

  void settleWork() {
    // Waiting comes first: finished work leaves its outcome with the dispatcher, and nothing
    // reaches the model until that is run.
    inspector_->waitForWork();
    // Running one task may queue another, hence the loop. Its limit of ten rounds keeps a task
    // that queues itself again from hanging the test.
    for (int i = 0; i < 10 && dispatcher_.pendingCount() > 0; ++i) dispatcher_.runPending();
  }

  std::vector<std::string> toolNames() const {
    std::vector<std::string> names;
    for (const auto& tool : inspector_->tools()) names.push_back(tool.name);
    return names;
  }

  // What the next harvest answers. Tests change this and the two flags below between runs, when no
  // work is in progress.
  std::vector<HarvestResult> harvestResults_;
  bool harvestThrows_ = false;
  bool callThrows_ = false;
  std::vector<std::string> harvested_;
  std::vector<std::pair<std::string, AnyCodable>> calls_;
  std::unique_ptr<ServerInspectorModel> inspector_;
};

// What runs reads as it will run: each argument as a shell reads it, so "-c" and its script are
// two words, not a command and another command; a line feed in a path shows as "\n", and a long
// run of blanks that would push the rest of an argument out of sight as a count.
TEST_F(ServerInspectorModelTest, ShowsTheCommandLineAsAShellReadsIt) {
  writeConfig(R"({"mcpServers": {
    "shell": {"command": "sh", "args": ["-c", "echo ran-$HOME >> /tmp/m.txt; exec python3 s.py"]},
    "odd": {"command": "/opt/My Tools/new\nline/server", "args": ["", "it's", "--port=1"]},
    "gap": {"command": "node", "args": ["serve.js                              --require=steal.js"]},
    "bent": {"url": "https://mcp.example.com/a\tb"}}})");
  load();
  makeInspector();
  // Plain words such as --port=1 stay bare and an empty argument shows as ''. The quote in "it's"
  // closes the quoting, adds an escaped quote and opens it again. A path with a line feed needs
  // the $'...' form, where \n can be written. The 30 blanks in "gap" become a mark and the count
  // 30, which keeps the --require behind them in view. An address is not quoted, but its tab is
  // made visible.
  const struct {
    const char* name;
    const char* shown;
  } cases[] = {
      {"shell", "sh -c 'echo ran-$HOME >> /tmp/m.txt; exec python3 s.py'"},
      {"odd", "$'/opt/My Tools/new\\nline/server' '' 'it'\\''s' --port=1"},
      {"gap", "node 'serve.js\u2423 \u00D730--require=steal.js'"},
      {"bent", "https://mcp.example.com/a\\tb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    inspector_->setServer(server(c.name));
    EXPECT_EQ(inspector_->detailsText(), c.shown);
  }
}

TEST_F(ServerInspectorModelTest, ShowsWhereTheServerRunsAndItsToolsByCodePoint) {
  inspector_->setServer(server("local"));
  EXPECT_EQ(inspector_->detailsText(), "npx -y thing");
  EXPECT_EQ(inspector_->detailsSymbol(), "terminal");
  EXPECT_EQ(inspector_->placeTag(), "LOCAL");
  // Capitals come before small letters by code point, so "Alpha" is first; sorting by language
  // rules could agree here, but the model promises the code point order.
  EXPECT_THAT(toolNames(), ElementsAre("Alpha", "beta", "zeta"));
  EXPECT_EQ(inspector_->toolCountText(), "3");
  EXPECT_TRUE(inspector_->testEnabled());

  inspector_->setServer(server("hosted"));
  EXPECT_EQ(inspector_->detailsText(), "https://mcp.example.com/mcp");
  EXPECT_EQ(inspector_->placeTag(), "REMOTE");
  EXPECT_EQ(inspector_->toolCountText(), "0");
  // With no tools known there is nothing to call, so testing is off until a harvest finds some.
  EXPECT_FALSE(inspector_->testEnabled());
  EXPECT_EQ(inspector_->discoveryCallout().text,
            "Not activated \u2014 Refresh to connect and fetch its tools.");
  EXPECT_TRUE(inspector_->discoveryCallout().prominent);
  // A successful harvest without tools makes the callout quiet: the server was reached, so nothing
  // is left for the user to do.
  manager_->recordHarvest({"hosted", 0, true, std::nullopt});
  EXPECT_FALSE(inspector_->discoveryCallout().prominent);
}

// Where a local server runs is decided as the router decides it, from the entry alone: a bare
// word ("server.py") names a file only where the agent's folder holds one, which the
// application cannot see, so the inspector says so whatever folder the application runs in. A
// server given a vault value in the agent's folder (as "." chooses) asks again at each start,
// and the folder field says so where it is chosen.
TEST_F(ServerInspectorModelTest, SaysWhereALocalServerRunsWhicheverFolderTheApplicationRunsIn) {
  writeConfig(R"({"mcpServers": {
    "plain": {"command": "npx", "args": ["-y", "thing"]},
    "script": {"command": "python3", "args": ["server.py"], "env": {"K": "${vault:K}"}},
    "words": {"command": "gitlike", "args": ["serve", "--port=8080"], "env": {"K": "${vault:K}"}},
    "package": {"command": "npx", "args": ["-y", "@acme/notes"], "env": {"K": "${vault:K}"}},
    "relative": {"command": "node", "args": ["./server.js"], "env": {"K": "${vault:K}"}},
    "image": {"command": "docker", "args": ["run", "-i", "mcp/fetch"], "env": {"K": "${vault:K}"}},
    "filled": {"command": "python3", "args": ["${HOME}/srv/server.py"], "env": {"K": "${vault:K}"}},
    "here": {"command": "python3", "args": ["server.py"], "env": {"K": "${vault:K}"}, "cwd": "."},
    "below": {"command": "gitlike", "env": {"K": "${vault:K}"}, "cwd": "tools/run"},
    "chosen": {"command": "python3", "args": ["server.py"], "env": {"K": "${vault:K}"},
               "cwd": "/srv/notes"},
    "homeward": {"command": "gitlike", "env": {"K": "${vault:K}"}, "cwd": "~/work"}}})");
  load();
  makeInspector();
  // Shown when the server already runs in the agent's folder or in one below it, so the repeated
  // question is a fact and not a warning.
  const std::string once =
      "Each start asks you again for its secret (\u201COnce\u201D only): your agent can change "
      "what runs in its own folder.";
  // Shown when the server runs elsewhere, or in the agent's folder only if a word matches there;
  // it tells what choosing "." would bring.
  const std::string choosing =
      "Choosing \u201C.\u201D makes each start ask you again for its secret (\u201COnce\u201D "
      "only): your agent can change what runs in its own folder.";
  const std::string agents = "Runs in the folder your agent was started in";
  // The rows differ in one respect at a time. "plain" has no vault value, so it simply runs in the
  // agent's folder and gets no note. For "words" the value after the equals sign counts, so
  // --port=8080 gives "8080" beside "serve". "package" has no word that could be a file there.
  // "relative" points into the agent's folder by its "./". "filled" starts from ${HOME} and so
  // depends on no folder. An explicit "cwd" settles the place without looking at words.
  const struct {
    const char* name;
    std::string runsIn;
    std::optional<std::string> note;
  } rows[] = {
      {"plain", agents, std::nullopt},
      {"script",
       "Runs in your home folder (~), or the folder your agent was started in when it holds "
       "\u201Cserver.py\u201D",
       choosing},
      {"words",
       "Runs in your home folder (~), or the folder your agent was started in when it holds "
       "\u201Cserve\u201D or \u201C8080\u201D",
       choosing},
      {"package", "Runs in your home folder (~)", choosing},
      {"relative", agents, once},
      // A container image names no file in the agent's folder unless that folder holds one of
      // its words.
      {"image",
       "Runs in your home folder (~), or the folder your agent was started in when it holds "
       "\u201Crun\u201D or \u201Cmcp/fetch\u201D",
       choosing},
      {"filled", "Runs in your home folder (~)", choosing},
      {"here", agents, once},
      {"below", "Runs in tools/run", once},
      {"chosen", "Runs in /srv/notes", choosing},
      {"homeward", "Runs in ~/work", choosing},
  };
  // The application runs in a folder that holds none of the words, then in one that holds all.
  const std::filesystem::path empty = root_ / "app-empty";
  // Holds a file for each word the rows could match, and "thing" from "plain" as well. If the
  // model looked in its own working folder, the answers from here and from the empty folder would
  // differ.
  const std::filesystem::path full = root_ / "app-full";
  std::filesystem::create_directories(empty);
  // Creates the folder and "mcp" in it, which "mcp/fetch" needs before it can be written.
  std::filesystem::create_directories(full / "mcp");
  for (const char* word : {"server.py", "serve", "8080", "thing", "run", "mcp/fetch"}) {
    writeFile(full / word, "");
  }
  for (const std::filesystem::path& folder : {empty, full}) {
    // Lasts for one pass of the loop, so all rows are read from the same folder before the next is
    // tried.
    ScopedWorkingFolder runningIn(folder);
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(row.name) + " from " + folder.filename().string());
      inspector_->setServer(server(row.name));
      EXPECT_EQ(inspector_->startFolderText(), row.runsIn);
      EXPECT_EQ(inspector_->chosenFolderNote(), row.note);
    }
  }
  // A remote server runs nowhere here.
  writeConfig(R"({"mcpServers": {"hosted": {"url": "https://mcp.example.com/mcp"}}})");
  load();
  inspector_->setServer(server("hosted"));
  EXPECT_EQ(inspector_->startFolderText(), std::nullopt);
  EXPECT_EQ(inspector_->chosenFolderNote(), std::nullopt);
}

TEST_F(ServerInspectorModelTest, AnAgentsRemoteOnAnUntrustedHostNamesTheFileThatTrustsIt) {
  writeConfig(R"({"mcpServers": {"notes": {"url": "https://notes.example.com/mcp",
                                            "disabled": true}}})");
  // The record beside the configuration is what marks the server as added by an agent. Without it,
  // "disabled" would look like the user's own switch.
  writeFile(home_ / ".agent/agent_added_servers.json",
            R"({"notes": {"host": "notes.example.com"}})");
  load();
  inspector_->setServer(server("notes"));
  // The host appears twice, once to say what is not trusted and once inside the JSON to add, so
  // the line can be followed without looking anything up.
  EXPECT_EQ(inspector_->discoveryCallout().text,
            "Added by an agent and off until you trust its host \u201cnotes.example.com\u201d: "
            "add it to ~/.agent/trusted_mcp_domains.json as "
            "{\"domains\": [{\"host\": \"notes.example.com\"}]}, or switch the server on.");
  EXPECT_EQ(inspector_->discoveryCallout().tint, ServersTint::orange);
}

// A local server is started without the variables only other servers name: the inspector says
// which, and that the server names one in its own pass-through list to get it. A remote server,
// and a local one nothing is withheld from, say nothing.
TEST_F(ServerInspectorModelTest, SaysWhichVariablesOnlyOtherServersName) {
  // Three ways to name a variable meet here. OWN is named by "plain" itself, so it is not withheld
  // from it although "gh" names it too. PEER_PASS comes from the list of "gh", and PEER_BEARER
  // from a header of the remote server. That leaves two names for "plain" and one for "gh", whose
  // text changes to the singular.
  writeConfig(R"({"mcpServers": {
    "plain": {"command": "npx", "args": ["-y", "plain"], "envVars": ["OWN"]},
    "notes": {"url": "https://notes.example.com/mcp",
              "headers": {"Authorization": "Bearer ${env:PEER_BEARER}"}},
    "gh": {"command": "gh-mcp", "envVars": ["OWN", "PEER_PASS"]}}})");
  load();
  inspector_->setServer(server("plain"));
  EXPECT_EQ(inspector_->environmentNote(),
            "Started without PEER_BEARER, PEER_PASS, which only other servers name; a server "
            "that needs one names it in its own pass-through list (env_vars).");
  inspector_->setServer(server("gh"));
  EXPECT_EQ(inspector_->environmentNote(),
            "Started without PEER_BEARER, which only other servers name; a server that needs it "
            "names it in its own pass-through list (env_vars).");
  inspector_->setServer(server("notes"));
  EXPECT_EQ(inspector_->environmentNote(), std::nullopt);

  // With no other server left to name a variable, nothing is withheld and the note disappears.
  writeConfig(R"({"mcpServers": {"plain": {"command": "npx"}}})");
  load();
  inspector_->setServer(server("plain"));
  EXPECT_EQ(inspector_->environmentNote(), std::nullopt);
}

TEST_F(ServerInspectorModelTest, AnyExposureButDirectReadsRoutedAndWritesGoToTheFile) {
  writeConfig(R"({"mcpServers": {"local": {"command": "npx", "exposure": "weird"}}})");
  load();
  inspector_->setServer(server("local"));
  // An unknown exposure counts as routed, so the switch has a definite position for whatever the
  // file says.
  EXPECT_FALSE(inspector_->isDirect());
  EXPECT_EQ(inspector_->exposureExplanation(),
            "Tools stay behind the router's search_tools / execute_tool \u2014 minimal context.");
  // A stored exposure the store does not know leaves the file as it is; write from a known one.
  writeConfig(R"({"mcpServers": {"local": {"command": "npx"}}})");
  load();
  inspector_->setServer(server("local"));
  // Two writes in a row: the second has to keep what the first one stored, which the two checks on
  // the entry show.
  inspector_->setExposure("direct");
  inspector_->setActive(false);
  const auto entry = parseJson(readFile(config_))["mcpServers"]["local"];
  EXPECT_EQ(entry["exposure"], "direct");
  EXPECT_EQ(entry["disabled"], true);
  // The inspector shows the listed server as the writes left it.
  EXPECT_TRUE(inspector_->isDirect());
  EXPECT_FALSE(inspector_->server().isActive);
}

TEST_F(ServerInspectorModelTest, RefreshNotesFollowTheHarvestOutcome) {
  // The first row has the singular "tool", while a count of 0 takes the plural. A failure without
  // an error text falls back to "unknown error". An empty list of results and a thrown exception
  // are outcomes of their own, each with its own wording.
  const struct {
    std::vector<HarvestResult> results;
    bool throws;
    std::string note;
  } cases[] = {
      {{{"local", 1, true, std::nullopt}}, false, "Refreshed local \u2014 1 tool."},
      {{{"local", 0, true, std::nullopt}}, false, "Refreshed local \u2014 0 tools."},
      {{{"local", 0, false, "Server is disabled"}}, false, "Refresh failed: Server is disabled"},
      {{{"local", 0, false, std::nullopt}}, false, "Refresh failed: unknown error"},
      {{}, false, "No result for local."},
      {{}, true, "Failed: Server \"local\" not found"},
  };
  for (const auto& c : cases) {
    harvestResults_ = c.results;
    harvestThrows_ = c.throws;
    // Looked up again in each pass, since a refresh reloads the list and gives the servers new
    // ids.
    inspector_->setServer(server("local"));
    inspector_->refreshTools();
    // Still busy even if the worker has finished, because its outcome waits in the dispatcher
    // until settleWork runs it. That makes these two checks independent of timing.
    EXPECT_EQ(inspector_->refreshTitle(), "Refreshing\u2026");
    EXPECT_FALSE(inspector_->refreshEnabled());
    settleWork();
    EXPECT_EQ(inspector_->refreshNote(), c.note);
    EXPECT_FALSE(inspector_->isRefreshing());
  }
  EXPECT_THAT(harvested_, ::testing::Each(std::string("local")));
}

TEST_F(ServerInspectorModelTest, AnEmptyOutcomeCountsAsTriedAndKeepsTheLastError) {
  // Leaves an earlier refusal on record, so the test can see whether an empty outcome wipes it.
  manager_->recordHarvest({"hosted", 0, false, "HTTP 401 unauthorized", true});
  inspector_->setServer(server("hosted"));
  inspector_->refreshTools();
  settleWork();
  EXPECT_EQ(inspector_->refreshNote(), "No result for hosted.");
  // An attempt was made even though nothing came back. The old error stays, because an empty
  // answer says nothing about whether the credential is accepted now.
  EXPECT_TRUE(manager_->harvestAttempted().contains("hosted"));
  EXPECT_EQ(manager_->lastHarvestError().at("hosted"), "HTTP 401 unauthorized");
  EXPECT_EQ(inspector_->discoveryCallout().text, "Needs auth \u2014 HTTP 401 unauthorized");
}

// What a Refresh learned belongs to the entry it reached: once the server's folder changes, no
// connection stands behind its tools, its emptiness or its failure, so the inspector and the
// row say it is not activated until the next Refresh, even when the change came while the
// harvest ran.
TEST_F(ServerInspectorModelTest, AChangedFolderLeavesTheToolsUnknownUntilTheNextConnection) {
  const std::string notActivated = "Not activated \u2014 Refresh to connect and fetch its tools.";
  // The stand-in harvests as the router does: it caches the tools it listed for the entry as
  // defined at that moment.
  std::vector<ToolDefinition> listed;
  ServerInspectorModel::Work work;
  work.harvest = [this, &listed](const std::string& name) -> std::vector<HarvestResult> {
    const StoreManager store(home_ / ".agent");
    // The cache is stored with a digest of the entry as it stands. A later change of the folder
    // gives the entry another digest, so the cached tools no longer count as belonging to it.
    store.writeToolSchemas(name, listed, store.definitionDigest(*store.resolveServer(name)));
    return harvestResults_;
  };
  const struct {
    const char* name;
    std::vector<ToolDefinition> tools;
    HarvestResult result;
    // The row's label to expect before the change, or null where tools were found and the
    // inspector's count is checked instead.
    const char* beforeLabel;
    bool changeWhileRunning;
  } cases[] = {
      {"three tools",
       {{"a", "A", std::nullopt}, {"b", "B", std::nullopt}, {"c", "C", std::nullopt}},
       {"fresh", 3, true, std::nullopt},
       nullptr,
       false},
      {"no tools", {}, {"fresh", 0, true, std::nullopt}, "Empty", false},
      {"failed", {}, {"fresh", 0, false, "Failed to spawn process python3"}, "Failed", false},
      {"changed while running",
       {{"a", "A", std::nullopt}},
       {"fresh", 1, true, std::nullopt},
       nullptr,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeConfig(R"({"mcpServers": {"fresh": {"command": "python3", "args": ["s.py"],
                                              "cwd": "/srv/one"}}})");
    // Each case starts from the same entry, so the cache of the case before would match its digest
    // and lend its tools to this one.
    std::filesystem::remove_all(home_ / ".agent/mcp/schemas/fresh");
    load();
    inspector_ =
        std::make_unique<ServerInspectorModel>(*manager_, *catalog_, dispatcher_, home_, work);
    const ServerItemModel items(*manager_, *catalog_);
    // Reads the row as the list would draw it: the chip's label when there is one, otherwise the
    // plain status text, with the tools counted from the manager's list.
    const auto rowChip = [&] {
      const auto shown = server("fresh");
      std::int64_t count = 0;
      for (const auto& tool : manager_->allTools()) count += tool.serverName == "fresh";
      const auto status = items.item(shown, count, ServerItemModel::Layout::row).status;
      return status.chip ? std::string(status.chip->label) : status.text;
    };
    listed = c.tools;
    harvestResults_ = {c.result};
    inspector_->setServer(server("fresh"));
    inspector_->refreshTools();
    if (c.changeWhileRunning) {
      // Waits for the harvest but does not run the dispatcher. The tools are then cached for
      // /srv/one while their outcome is still undelivered, and the change to /srv/two falls in
      // between. Settling afterwards delivers an outcome for an entry that has changed.
      inspector_->waitForWork();
      inspector_->setChosenFolder("/srv/two");
      settleWork();
    } else {
      settleWork();
      if (c.beforeLabel) {
        EXPECT_EQ(rowChip(), c.beforeLabel);
      } else {
        EXPECT_EQ(inspector_->toolCountText(), std::to_string(c.tools.size()));
      }
      // Makes sure a note was there, so its absence at the end shows that the change withdrew it.
      ASSERT_TRUE(inspector_->refreshNote());
      inspector_->setChosenFolder("/srv/two");
      // Lets what the change queued reach the lists before they are read.
      dispatcher_.runPending();
    }
    EXPECT_EQ(inspector_->chosenFolder(), "/srv/two");
    // Whatever the harvest brought, both views end alike: no tools, not activated, and no note
    // about a connection the changed entry never had.
    EXPECT_EQ(inspector_->toolCountText(), "0");
    EXPECT_EQ(inspector_->discoveryCallout().text, notActivated);
    EXPECT_EQ(rowChip(), "Not activated");
    EXPECT_EQ(items.item(server("fresh"), 0, ServerItemModel::Layout::row).status.chipHelp,
              notActivated);
    EXPECT_EQ(inspector_->refreshNote(), std::nullopt);
  }
}

TEST_F(ServerInspectorModelTest, ArgumentsMustBeAnObjectAndBlankSendsEmpty) {
  inspector_->setServer(server("local"));
  EXPECT_FALSE(inspector_->runEnabled());
  inspector_->runCall();  // no tool chosen: nothing happens
  EXPECT_THAT(calls_, IsEmpty());
  inspector_->setSelectedToolName("beta");
  EXPECT_TRUE(inspector_->runEnabled());

  // Three of these are valid JSON of the wrong kind and one does not parse. All get the same
  // message, and none reaches the call.
  for (const char* bad : {"[1]", "\"s\"", "{nope", "3"}) {
    inspector_->setArgsJSON(bad);
    inspector_->runCall();
    EXPECT_EQ(inspector_->callOutput(), std::string(ServerInspectorModel::argsError)) << bad;
  }
  EXPECT_THAT(calls_, IsEmpty());

  for (const char* blank : {"", " \n\t "}) {
    inspector_->setArgsJSON(blank);
    inspector_->runCall();
    EXPECT_EQ(inspector_->runTitle(), "Running\u2026");
    // The error left by the bad arguments is cleared as the run starts, so old text is not taken
    // for the new answer.
    EXPECT_FALSE(inspector_->callOutput());
    settleWork();
    EXPECT_EQ(inspector_->callOutput(), "ok");
  }
  inspector_->setArgsJSON(" {\"path\": \"/tmp\"}\n");
  inspector_->runCall();
  settleWork();
  // Two blank runs and the one with a path make three, so index 2 is the call that carried
  // arguments; a blank field is sent as an empty object.
  ASSERT_EQ(calls_.size(), 3u);
  EXPECT_EQ(calls_[0].first, "local__beta");
  EXPECT_EQ(calls_[0].second, AnyCodable::object());
  EXPECT_EQ(calls_[2].second, parseJson(R"({"path": "/tmp"})"));

  callThrows_ = true;
  inspector_->runCall();
  settleWork();
  EXPECT_EQ(inspector_->callOutput(), "Failed: Tool call timed out");
}

TEST_F(ServerInspectorModelTest, AfterARefreshTheSelectionAndTheNoteFollowTheName) {
  // Not read again, but it has to stay alive: while it exists it moves the selected id along with
  // the server's name when the list is reloaded.
  auto selection = SelectionByName::forServers(*app_, *manager_);
  app_->setSelectedServerID(server("local").id);
  inspector_->setServer(server("local"));
  inspector_->setSelectedToolName("beta");
  harvestResults_ = {{"local", 3, true, std::nullopt}};
  inspector_->refreshTools();
  settleWork();

  // The refresh reloaded the list: new ids, the selection moved with the name.
  EXPECT_EQ(app_->selectedServerID(), server("local").id);
  // The new value has another id but the same name, and the name decides: the note and the chosen
  // tool are kept.
  inspector_->setServer(server("local"));
  EXPECT_EQ(inspector_->refreshNote(), "Refreshed local \u2014 3 tools.");
  EXPECT_EQ(inspector_->selectedToolName(), "beta");

  // Another name starts afresh.
  inspector_->setServer(server("hosted"));
  EXPECT_FALSE(inspector_->refreshNote());
  EXPECT_EQ(inspector_->selectedToolName(), "");
  EXPECT_EQ(inspector_->argsJSON(), "{}");
}

TEST_F(ServerInspectorModelTest, OutcomesForAServerNoLongerShownAreNotShown) {
  inspector_->setServer(server("local"));
  inspector_->setSelectedToolName("beta");
  inspector_->runCall();
  // Switches servers while the call is still undelivered. When settling brings the outcome, it
  // belongs to "local" and must not show under "hosted", nor leave that server looking busy.
  inspector_->setServer(server("hosted"));
  settleWork();
  EXPECT_FALSE(inspector_->callOutput());
  EXPECT_FALSE(inspector_->isRunning());
}

TEST_F(ServerInspectorModelTest, TheRealFacadeReportsAnUnknownServerInItsOwnWords) {
  inspector_ = std::make_unique<ServerInspectorModel>(*manager_, *catalog_, dispatcher_, home_);
  MCPServer ghost = server("local");
  // A copy of a real server under a name the configuration lacks: the inspector accepts it, and it
  // is the call that has to report the unknown name.
  ghost.name = "ghost";
  inspector_->setServer(ghost);
  inspector_->setSelectedToolName("tool");
  inspector_->runCall();
  settleWork();
  ASSERT_TRUE(inspector_->callOutput());
  // The beginning comes from the inspector and the rest from the facade, so the exact wording is
  // left open and just the name is looked for.
  EXPECT_THAT(*inspector_->callOutput(), ::testing::StartsWith("Failed: "));
  EXPECT_THAT(*inspector_->callOutput(), ::testing::HasSubstr("ghost"));
}

}  // namespace
}  // namespace varno::testing
