#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "QuorlMCPOps/Operations.hpp"
#include "RouterTestFixture.hpp"
#include "VarnoTestSupport/Eventually.hpp"

namespace varno::testing {
namespace {

// How a running router takes servers added, replaced and first called during its session.
class RouterServerChanges : public RouterTestFixture {
 protected:
  void harvest(const std::string& name) {
    const auto results = Operations(storeManager()).harvest(name);
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0].ok) << results[0].error.value_or("");
  }

  // The line list_servers gives `name`, without its leading "- ".
  static std::string serverLine(McpTestProcess& router, const std::string& name) {
    const std::string listing = resultText(router.callTool("list_servers"));
    const std::string start = "- **" + name + "** ";
    const auto at = listing.find(start);
    if (at == std::string::npos) return {};
    return listing.substr(at + 2, listing.find('\n', at) - at - 2);
  }

  static std::string callText(McpTestProcess& router, const std::string& tool,
                              AnyCodable arguments = AnyCodable::object()) {
    return resultText(router.callTool(
        "execute_tool", AnyCodable{{"name", tool}, {"arguments", std::move(arguments)}}));
  }

  static bool offers(McpTestProcess& router, const std::string& tool) {
    const std::string found =
        resultText(router.callTool("search_tools", AnyCodable{{"query", "echo message"}}));
    return found.find("`" + tool + "`") != std::string::npos;
  }

  // Each cached schema file of a server with its modification time.
  std::map<std::string, std::filesystem::file_time_type> schemaFiles(
      const std::string& server) const {
    std::map<std::string, std::filesystem::file_time_type> files;
    const auto folder = store() / "mcp" / "schemas" / server;
    if (!std::filesystem::exists(folder)) return files;
    // The tools' files, and the file naming the definition they were learned from.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      files.emplace(entry.path().filename().string(), entry.last_write_time());
    }
    EXPECT_EQ(files.empty(), !files.contains(StoreManager::kToolCacheDefinitionFile));
    return files;
  }
};

TEST_F(RouterServerChanges, AServerAddedDuringTheSessionIsCallableAtOnce) {
  addFakeServer("first");
  harvest("first");
  auto router = startRouter();
  ASSERT_EQ(callText(*router, "first__echo", {{"message", "warm"}}), "Echo: warm");

  // Called right after it is written, before the store watcher has passed the change on.
  addFakeServer("late");
  EXPECT_EQ(callText(*router, "late__echo", {{"message", "now"}}), "Echo: now");
  EXPECT_EQ(router->finish(), 0);
}

TEST_F(RouterServerChanges, AReplacedServerStartsCleanWithoutItsFormerTools) {
  addFakeServer("called");
  addFakeServer("listed");
  harvest("called");
  harvest("listed");
  auto router = startRouter();
  const std::string formerPid = callText(*router, "called__pid");
  ASSERT_FALSE(formerPid.empty());
  ASSERT_TRUE(offers(*router, "listed__echo"));

  // Same names, other servers (one more tool each); the cache still holds the former servers'
  // tools.
  for (const char* name : {"called", "listed"}) addFakeServer(name, {"--extra-tool", "only"});
  // A call reaches the new server, not the former one's child that was still warm, and records
  // the new server's tools in place of the former ones.
  const std::string newPid = callText(*router, "called__pid");
  EXPECT_FALSE(newPid.empty());
  EXPECT_NE(newPid, formerPid);
  EXPECT_EQ(serverLine(*router, "called"),
            "**called** [AVAILABLE] (active, warm) \u2014 5 tools \u2014 " + fakeChild() +
                " --extra-tool only");

  // One not called: once the router has taken the change, its former tools are gone from the
  // listing and from search until the new server's are known.
  const std::string cleanLine =
      "**listed** [NEEDS_ACTIVATION] (active, cold) \u2014 not warmed yet \u2014 call "
      "use_server(\"listed\") to activate";
  EXPECT_TRUE(eventually([&] { return serverLine(*router, "listed") == cleanLine; }))
      << serverLine(*router, "listed");
  EXPECT_FALSE(offers(*router, "listed__echo"));
  EXPECT_EQ(resultText(router->callTool("use_server", AnyCodable{{"name", "listed"}})),
            "Server \"listed\" is now active and warm. Its tools (5):\n- listed__echo\n"
            "- listed__fail\n- listed__only\n- listed__pid\n- listed__slow");
  EXPECT_TRUE(offers(*router, "listed__echo"));
  EXPECT_EQ(router->finish(), 0);
}

TEST_F(RouterServerChanges, ASuccessfulCallRecordsTheToolsOfAServerWithNoneRecorded) {
  addFakeServer("fresh");
  auto router = startRouter();
  EXPECT_EQ(serverLine(*router, "fresh"),
            "**fresh** [NEEDS_ACTIVATION] (active, cold) \u2014 not warmed yet \u2014 call "
            "use_server(\"fresh\") to activate");

  // A call the tool itself fails records nothing.
  ASSERT_EQ(callText(*router, "fresh__fail"), "boom");
  EXPECT_TRUE(schemaFiles("fresh").empty());

  EXPECT_EQ(callText(*router, "fresh__echo", {{"message", "hi"}}), "Echo: hi");
  EXPECT_EQ(serverLine(*router, "fresh"),
            "**fresh** [AVAILABLE] (active, warm) \u2014 4 tools \u2014 " + fakeChild());
  EXPECT_TRUE(offers(*router, "fresh__echo"));
  const auto recorded = schemaFiles("fresh");
  EXPECT_EQ(recorded.size(), 5u);  // four tools and their definition's digest

  // Recorded once: later calls leave the cache as it is.
  EXPECT_EQ(callText(*router, "fresh__echo", {{"message", "again"}}), "Echo: again");
  EXPECT_EQ(schemaFiles("fresh"), recorded);
  EXPECT_EQ(router->finish(), 0);
  const auto config = storeManager().resolveServer("fresh");
  ASSERT_TRUE(config);
  EXPECT_TRUE(config->tools.empty()) << "the entry itself is not written";
}

}  // namespace
}  // namespace varno::testing
