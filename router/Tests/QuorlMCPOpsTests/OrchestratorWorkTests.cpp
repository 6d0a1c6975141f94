// What a child's start and a reload cost in work that only a change of the store needs: digests
// of server definitions, walks of the whole configuration for the variables every entry names,
// and reads of the definition kept with a server's cached tools. Counted, not timed.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <thread>

#include "OrchestratorTestSupport.hpp"
#include "QuorlMCPStore/Process/WorkCounters.hpp"
#include "QuorlMCPStore/Records/ServerDefinitionDigest.hpp"

namespace varno {

// Shown by name in a failure.
void PrintTo(const WorkCounters::Counts& counts, std::ostream* out) {
  *out << "{digests " << counts.definitionDigests << ", configuration walks "
       << counts.configurationWalks << ", definition reads " << counts.definitionReads << "}";
}

namespace {

using testing::OrchestratorTest;
using testing::recordedFakeChild;

class OrchestratorWork : public OrchestratorTest {
 protected:
  static constexpr int kServers = 24;

  static std::string serverName(int index) { return "s" + std::to_string(index); }

  // Every server a child of its own that names a variable of its own, with cached tools kept
  // with the digest of its definition, as a harvest keeps them.
  void SetUp() override {
    OrchestratorTest::SetUp();
    for (int index = 0; index < kServers; ++index) {
      ServerEntry entry = recordedFakeChild(pids_);
      entry.env = std::map<std::string, std::string>{
          {"TOKEN", "${env:WORK_TOKEN_" + std::to_string(index) + ":-none}"}};
      store_.addServer(serverName(index), entry);
    }
    for (int index = 0; index < kServers; ++index) cacheToolsForItsDefinition(serverName(index));
    // A file changed within the last second is read again at every look (a change in the same
    // tick of the file system's clock would keep its stamp): let the store's files settle, as a
    // real store's have long before a router starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  }

  void cacheToolsForItsDefinition(const std::string& name,
                                  const std::vector<std::string>& names = {"echo_name", "slow"}) {
    const std::optional<ServerInfo> server = store_.resolveServer(name);
    ASSERT_TRUE(server);
    std::vector<ToolDefinition> tools;
    for (const std::string& tool : names) {
      tools.push_back(
          ToolDefinition{tool, "The " + tool + " tool", AnyCodable{{"type", "object"}}});
    }
    store_.writeToolSchemas(name, tools, serverDefinitionDigest(*server));
  }

  // What `action` counted.
  static WorkCounters::Counts workOf(const std::function<void()>& action) {
    const WorkCounters::Counts before = WorkCounters::now();
    action();
    return WorkCounters::now().since(before);
  }
};

TEST_F(OrchestratorWork, AReloadOfAnUnchangedStoreDigestsReadsAndWalksNothing) {
  const auto load = workOf([&] { orchestrator_->loadFromStore(store_); });
  // Each cached server's definition once, at most.
  EXPECT_LE(load.definitionDigests, static_cast<std::uint64_t>(kServers));
  EXPECT_LE(load.definitionReads, static_cast<std::uint64_t>(kServers));
  ASSERT_EQ(orchestrator_->catalog().size(), 2u * kServers);

  for (int reload = 0; reload < 3; ++reload) {
    SCOPED_TRACE(reload);
    EXPECT_EQ(workOf([&] { orchestrator_->rebuild(store_); }), WorkCounters::Counts{});
    EXPECT_EQ(orchestrator_->catalog().size(), 2u * kServers);
  }

  // One changed definition is one digest; its cache, of the former definition, is left out.
  store_.updateRouterConfig([](RouterConfig& config) {
    config.mcpServers.at("s3").args->push_back("--changed");
    return true;
  });
  const auto changed = workOf([&] { orchestrator_->rebuild(store_); });
  EXPECT_EQ(changed.definitionDigests, 1u);
  EXPECT_EQ(changed.definitionReads, 0u);
  EXPECT_EQ(orchestrator_->catalog().size(), 2u * (kServers - 1));

  // One rewritten cache is one read; learned from the new definition, it is offered.
  cacheToolsForItsDefinition("s3", {"echo_name", "fail"});
  const auto rewritten = workOf([&] { orchestrator_->rebuild(store_); });
  EXPECT_EQ(rewritten.definitionDigests, 0u);
  EXPECT_EQ(rewritten.definitionReads, 1u);
  EXPECT_EQ(orchestrator_->catalog().size(), 2u * kServers);
}

TEST_F(OrchestratorWork, ChildStartsWalkTheConfigurationOncePerVersion) {
  orchestrator_->loadFromStore(store_);
  struct Start {
    const char* server;
    bool configurationChangedBefore;
    std::uint64_t walks;
  };
  const Start starts[] = {
      {"s0", false, 1},  // the first start of this configuration works out what is withheld
      {"s1", false, 0}, {"s2", false, 0}, {"s4", true, 1},  // a changed configuration, once more
      {"s5", false, 0},
  };
  for (const Start& start : starts) {
    SCOPED_TRACE(start.server);
    if (start.configurationChangedBefore) {
      store_.updateRouterConfig([](RouterConfig& config) {
        config.mcpServers.at("s9").envVars = std::vector<std::string>{"WORK_PASSED"};
        return true;
      });
      orchestrator_->rebuild(store_);
    }
    const auto work = workOf([&] {
      EXPECT_EQ(callText(std::string(start.server) + "__echo_name"), "called echo_name with {}");
    });
    EXPECT_EQ(work.configurationWalks, start.walks);
    // The vault request's own, of the server it starts; none of any other server.
    EXPECT_LE(work.definitionDigests, 1u);
    EXPECT_EQ(work.definitionReads, 0u);
  }
}

}  // namespace
}  // namespace varno
