#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "QuorlMCPStore/Records/DiscoveryRecord.hpp"
#include "StoreTestFixture.hpp"

namespace varno::testing {
namespace {

namespace fs = std::filesystem;

class StoreManagerDiscoveryTest : public StoreTest {
 protected:
  static ServerEntry local(const std::string& command) {
    ServerEntry entry;
    entry.command = command;
    return entry;
  }

  // The server is stored, its tools cached and a failure recorded, as after a session.
  void learnedServer(const std::string& name, const ServerEntry& entry) const {
    store_.addServer(name, entry);
    store_.writeToolSchemas(name, {ToolDefinition{"echo", "Echoes.", std::nullopt}});
    store_.recordDiscoveryFailure(name, failure);
  }

  std::vector<std::string> cachedServers() const {
    std::vector<std::string> names;
    for (const auto& tool : store_.listIndexableTools()) names.push_back(tool.serverName);
    return names;
  }

  const DiscoveryRecord failure{DiscoveryState::needsAuth, "secret absent", {"MISSING_TOKEN"}};
};

TEST_F(StoreManagerDiscoveryTest, ARecordIsKeptUntilTheServerAnswersOrGoes) {
  store_.recordDiscoveryFailure("a", failure);
  store_.recordDiscoveryFailure("b", DiscoveryRecord{DiscoveryState::failed, "refused", {}});
  EXPECT_EQ(store_.readDiscoveryFailures().at("a"), failure);
  EXPECT_EQ(store_.readDiscoveryFailures().at("b").state, DiscoveryState::failed);

  store_.writeToolSchemas("a", {});  // a harvest that listed the server's tools
  EXPECT_FALSE(store_.readDiscoveryFailures().contains("a"));

  store_.addServer("b", local("x"));
  EXPECT_TRUE(store_.removeServer("b"));
  EXPECT_TRUE(store_.readDiscoveryFailures().empty());
}

TEST_F(StoreManagerDiscoveryTest, ARecordFileThatDoesNotDecodeIsReadAsNoneAndLearnedAnew) {
  fs::create_directories(store_.discoveryStateURL().parent_path());
  writeFileAtomically(store_.discoveryStateURL(),
                      R"({"a": {"state": "NOPE", "reason": "x"}, "b": 3})");
  EXPECT_TRUE(store_.readDiscoveryFailures().empty());
  writeFileAtomically(store_.discoveryStateURL(), "[1");
  EXPECT_TRUE(store_.readDiscoveryFailures().empty());
  store_.recordDiscoveryFailure("a", failure);
  EXPECT_EQ(store_.readDiscoveryFailures().at("a"), failure);
}

TEST_F(StoreManagerDiscoveryTest, AReplaceByAnotherServerForgetsWhatWasLearnedOfTheFormerOne) {
  ServerEntry remote;
  remote.url = "http://127.0.0.1:9/mcp";
  ServerEntry otherArgs = local("notes");
  otherArgs.args = std::vector<std::string>{"--other"};
  ServerEntry otherEnv = local("notes");
  otherEnv.env = std::map<std::string, std::string>{{"MODE", "b"}};
  ServerEntry switchedOff = local("notes");
  switchedOff.disabled = true;
  ServerEntry emptyLists = local("notes");
  emptyLists.args = std::vector<std::string>{};
  emptyLists.env = std::map<std::string, std::string>{};
  ServerEntry direct = local("notes");
  direct.exposure = ExposureMode::direct;

  struct Case {
    const char* what;
    ServerEntry replacement;
    bool forgets;
  };
  const std::vector<Case> cases = {
      {"a remote", remote, true},
      {"other arguments", otherArgs, true},
      {"another environment", otherEnv, true},
      {"the same program", local("notes"), false},
      {"the same program, switched off", switchedOff, false},
      {"the same program, with empty lists written out", emptyLists, false},
      {"the same program, shown directly", direct, false},
  };
  for (const Case& change : cases) {
    SCOPED_TRACE(change.what);
    learnedServer("notes", local("notes"));
    fs::create_directories(store_.schemaDirURL("notes") / "keep");
    store_.addServer("notes", change.replacement);
    EXPECT_EQ(cachedServers().empty(), change.forgets);
    EXPECT_EQ(store_.readDiscoveryFailures().contains("notes"), !change.forgets);
    EXPECT_TRUE(fs::is_directory(store_.schemaDirURL("notes") / "keep"))
        << "only the cache's own files go";
    EXPECT_TRUE(store_.removeServer("notes"));
  }
}

}  // namespace
}  // namespace varno::testing
