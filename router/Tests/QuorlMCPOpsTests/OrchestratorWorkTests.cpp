// What a child's start and a reload cost in work that only a change of the store needs: digests
// of server definitions, walks of the whole configuration for the variables every entry names,
// and reads of the definition kept with a server's cached tools; and what a start costs itself:
// variables of the environment looked at, vault request contexts, PATH lookups. Counted, not
// timed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>
#include <thread>

#include "OrchestratorTestSupport.hpp"
#include "QuorlMCP/Vault/VaultBrokerClient.hpp"
#include "QuorlMCPStore/Files/FileStamp.hpp"
#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "QuorlMCPStore/Process/WorkCounters.hpp"
#include "QuorlMCPStore/Records/DiscoveryRecord.hpp"
#include "QuorlMCPStore/Records/ServerDefinitionDigest.hpp"
#include "VarnoTestSupport/FakeVaultBroker.hpp"

extern char** environ;

namespace fs = std::filesystem;

namespace varno {

// Shown by name in a failure.
void PrintTo(const WorkCounters::Counts& counts, std::ostream* out) {
  *out << "{digests " << counts.definitionDigests << ", configuration walks "
       << counts.configurationWalks << ", definition reads " << counts.definitionReads
       << ", start variables " << counts.startVariables << ", request contexts "
       << counts.requestContexts << ", program lookups " << counts.programLookups
       << ", cached tool files " << counts.cachedToolFilesRead << ", tools analysed "
       << counts.toolsAnalysed << ", catalogue records made " << counts.catalogRecordsMade << "}";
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

  // How many variables this process's environment holds.
  static std::uint64_t environmentSize() {
    std::uint64_t size = 0;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) ++size;
    return size;
  }

  // Takes the server's entry out of router_config.json.
  void removeEntry(const std::string& name) {
    store_.updateRouterConfig([&](RouterConfig& config) {
      config.mcpServers.erase(name);
      return true;
    });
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

// A change of one server reads that server's cached tools alone (its files looked at or read),
// never every server's, and the catalogue is the one a router started afresh builds.
TEST_F(OrchestratorWork, AChangeOfOneServerReadsOnlyThatServersCachedTools) {
  orchestrator_->loadFromStore(store_);
  ASSERT_EQ(orchestrator_->catalog().size(), 2u * kServers);
  // A folder read within its file system's tick of a change is read once more at the next
  // rebuild; a real store's change settles long before the next one.
  const auto settle = [&](const std::string& name) {
    const auto folder = store_.schemaDirURL(name);
    while (fs::exists(folder) && !FileStamp::ofPath(folder)->settledAt(realtimeNowNs())) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    orchestrator_->rebuild(store_);
  };
  struct Change {
    const char* what;
    std::string server;
    std::function<void()> change;
    // The files of that server the rebuild may look at.
    std::uint64_t filesOfTheServer;
  };
  const std::vector<Change> changes{
      {"nothing", "s1", [] {}, 0},
      {"a tool renamed", "s5",
       [&] {
         store_.setToolOverride("s5", "slow", ToolOverride{std::nullopt, "aaa_first", "d"});
       },
       2},
      {"a tool switched off", "s9",
       [&] {
         store_.setToolOverride("s9", "echo_name", ToolOverride{false, {}, {}});
       },
       2},
      {"its cache rewritten", "s7",
       [&] {
         cacheToolsForItsDefinition("s7", {"echo_name", "fail", "third"});
       },
       3},
      {"its definition changed", "s3",
       [&] {
         store_.updateRouterConfig([](RouterConfig& config) {
           config.mcpServers.at("s3").args->push_back("--changed");
           return true;
         });
       },
       2},
      {"its entry removed", "s11", [&] { removeEntry("s11"); }, 0},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.what);
    change.change();
    const auto work = workOf([&] { orchestrator_->rebuild(store_); });
    EXPECT_LE(work.cachedToolFilesRead, change.filesOfTheServer);
    EXPECT_EQ(orchestrator_->catalog(), [&] {
      auto fresh = make(std::nullopt);
      fresh->loadFromStore(store_);
      return fresh->catalog();
    }());
    settle(change.server);
  }
}

// What the catalogue and the index cost after a change of one server: that server's records are
// made and its tools analysed for the ranking, nobody else's; a server switched off costs no
// analysis at all, and one switched on again only its own.
TEST_F(OrchestratorWork, AChangeOfOneServerAnalysesOnlyThatServersTools) {
  const auto load = workOf([&] { orchestrator_->loadFromStore(store_); });
  ASSERT_EQ(orchestrator_->catalog().size(), 2u * kServers);
  EXPECT_EQ(load.toolsAnalysed, 2u * kServers);
  EXPECT_EQ(load.catalogRecordsMade, 2u * kServers);

  // A folder read within its file system's tick of a change is read once more at the next
  // rebuild (the same tools, so nothing is analysed again); a real store's change settles long
  // before the next one.
  const auto settle = [&](const std::string& name) {
    const auto folder = store_.schemaDirURL(name);
    while (fs::exists(folder) && !FileStamp::ofPath(folder)->settledAt(realtimeNowNs())) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(workOf([&] { orchestrator_->rebuild(store_); }).toolsAnalysed, 0u);
  };
  struct Change {
    const char* what;
    std::string server;
    std::function<void()> change;
    std::uint64_t made;  // records made and tools analysed
  };
  const std::vector<Change> changes{
      {"nothing", "s1", [] {}, 0},
      {"its cache rewritten", "s7",
       [&] {
         cacheToolsForItsDefinition("s7", {"echo_name", "fail", "third"});
       },
       3},
      {"a tool renamed", "s5",
       [&] {
         store_.setToolOverride("s5", "slow", ToolOverride{std::nullopt, "aaa_first", "d"});
       },
       2},
      {"switched off", "s9", [&] { store_.toggleServer("s9", false); }, 0},
      {"switched on", "s9", [&] { store_.toggleServer("s9", true); }, 2},
      {"removed", "s11", [&] { removeEntry("s11"); }, 0},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.what);
    change.change();
    const auto work = workOf([&] { orchestrator_->rebuild(store_); });
    EXPECT_EQ(work.catalogRecordsMade, change.made);
    EXPECT_EQ(work.toolsAnalysed, change.made);
    settle(change.server);
  }
  EXPECT_EQ(orchestrator_->catalog().size(), 2u * (kServers - 1) + 1);
}

// Every search ranks the same, order, scores and reasons, whether the index was built whole or
// rebuilt piece by piece through changes of servers and tools.
TEST_F(OrchestratorWork, AnIndexRebuiltThroughChangesRanksAsOneBuiltWhole) {
  // Tools whose names recur across servers, so the catalogue interleaves the servers and ties
  // are broken by their places.
  static const char* const kVerbs[] = {"list", "create", "delete", "search", "send", "query"};
  static const char* const kNouns[] = {"issue", "file", "message", "table", "pod", "email"};
  const auto toolsOf = [&](int index, int count) {
    std::vector<ToolDefinition> tools;
    for (int tool = 0; tool < count; ++tool) {
      const std::string verb = kVerbs[(index + tool) % 6];
      const std::string noun = kNouns[(index * 5 + tool * 7) % 6];
      tools.push_back(ToolDefinition{
          verb + "_" + noun + (tool % 3 == 0 ? "" : "s"),
          "Tool " + std::to_string(tool) + ": " + verb + " a " + noun + " of " + serverName(index) +
              (tool % 2 == 0 ? " in the given repository" : " with Ünïcode and a channel"),
          AnyCodable{{"type", "object"}}});
    }
    return tools;
  };
  const auto cache = [&](const std::string& name, const std::vector<ToolDefinition>& tools) {
    const std::optional<ServerInfo> server = store_.resolveServer(name);
    ASSERT_TRUE(server);
    store_.writeToolSchemas(name, tools, serverDefinitionDigest(*server));
  };
  for (int index = 0; index < kServers; ++index) cache(serverName(index), toolsOf(index, 5));
  orchestrator_->loadFromStore(store_);

  const std::vector<std::string> queries{"list issues",
                                         "send an email to the channel",
                                         "query a table",
                                         "unicode",
                                         "ssue",
                                         "zzz nothing",
                                         "",
                                         "repository",
                                         "create pods"};
  const auto sameRanking = [&](const char* after) {
    SCOPED_TRACE(after);
    auto whole = make(std::nullopt);
    whole->loadFromStore(store_);
    ASSERT_EQ(orchestrator_->catalog(), whole->catalog());
    for (const std::string& query : queries) {
      SCOPED_TRACE(query);
      const auto rebuilt = orchestrator_->search(query, 1000);
      const auto built = whole->search(query, 1000);
      ASSERT_EQ(rebuilt.size(), built.size());
      for (std::size_t at = 0; at < built.size(); ++at) {
        SCOPED_TRACE(at);
        EXPECT_EQ(rebuilt[at].tool.name, built[at].tool.name);
        EXPECT_EQ(rebuilt[at].tool.serverName, built[at].tool.serverName);
        EXPECT_EQ(rebuilt[at].tool.description, built[at].tool.description);
        EXPECT_EQ(rebuilt[at].tool.schemaJSON, built[at].tool.schemaJSON);
        EXPECT_EQ(rebuilt[at].tool.estimatedTokens, built[at].tool.estimatedTokens);
        EXPECT_EQ(rebuilt[at].score, built[at].score);
        EXPECT_EQ(rebuilt[at].confidence, built[at].confidence);
        EXPECT_EQ(rebuilt[at].reason, built[at].reason);
        EXPECT_EQ(rebuilt[at].signals, built[at].signals);
      }
    }
  };
  sameRanking("the load");

  struct Change {
    const char* what;
    std::function<void()> change;
  };
  const std::vector<Change> changes{
      {"a server's tools changed", [&] { cache("s4", toolsOf(40, 7)); }},
      {"a server switched off", [&] { store_.toggleServer("s6", false); }},
      {"a server switched on", [&] { store_.toggleServer("s6", true); }},
      {"a server added",
       [&] {
         store_.addServer("added", recordedFakeChild(pids_));
         cache("added", toolsOf(3, 6));
       }},
      {"a server removed", [&] { removeEntry("s2"); }},
      {"a tool renamed",
       [&] {
         store_.setToolOverride("s8", toolsOf(8, 5)[1].name,
                                ToolOverride{std::nullopt, "aaa_search_issues", "Search issues"});
       }},
      {"a tool switched off",
       [&] {
         store_.setToolOverride("s10", toolsOf(10, 5)[0].name, ToolOverride{false, {}, {}});
       }},
      {"a server's tools emptied", [&] { cache("s12", {}); }},
  };
  for (const auto& change : changes) {
    change.change();
    orchestrator_->rebuild(store_);
    sameRanking(change.what);
  }
}

// Every start of a child asks whether an agent wrote its server and, once it started, forgets
// what an earlier start failed on: with hundreds of marks and records of other servers kept,
// each file is read once per change of it, not at every start; a change is seen at the next one.
TEST_F(OrchestratorWork, StartsReadTheMarksAndTheDiscoveryStateOncePerChange) {
  constexpr int kOthers = 500;
  const auto writeOwnFile = [](const fs::path& file, const AnyCodable& root) {
    writeFileAtomically(file, prettyJson(root, true),
                        fs::perms::owner_read | fs::perms::owner_write);
    while (!FileStamp::ofPath(file)->settledAt(realtimeNowNs())) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  AnyCodable marks = AnyCodable::object();
  AnyCodable records = AnyCodable::object();
  for (int index = 0; index < kOthers; ++index) {
    const std::string other = "other-" + std::to_string(index);
    marks[other] = {{"host", ""}};
    DiscoveryRecord record;
    record.reason = "spawn failed: " + std::string(400, 'r');
    records[other] = record.toJson();
  }
  writeOwnFile(store_.agentAddedServersURL(), marks);
  writeOwnFile(store_.discoveryStateURL(), records);
  orchestrator_->loadFromStore(store_);

  std::uint64_t reads = 0;
  for (int index = 0; index < 6; ++index) {
    SCOPED_TRACE(index);
    reads += workOf([&] {
               EXPECT_EQ(callText(serverName(index) + "__echo_name"), "called echo_name with {}");
             }).startStateReads;
  }
  EXPECT_LE(reads, 2u) << "the marks and the records, once each";

  marks[serverName(7)] = {{"host", ""}};
  writeOwnFile(store_.agentAddedServersURL(), marks);
  try {
    callText(serverName(7) + "__echo_name");
    ADD_FAILURE() << "a server marked since was started";
  } catch (const std::exception& error) {
    EXPECT_THAT(error.what(), ::testing::HasSubstr("an agent added or changed it"));
  }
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
    // No vault reference: no request, so no digest of its definition either.
    EXPECT_EQ(work.definitionDigests, 0u);
    EXPECT_EQ(work.requestContexts, 0u);
    EXPECT_EQ(work.definitionReads, 0u);
    // One look at each variable of the environment (and its own TOKEN), one PATH lookup,
    // whatever the store names.
    EXPECT_EQ(work.startVariables, environmentSize() + 1);
    EXPECT_EQ(work.programLookups, 1u);
  }
}

// A server whose env refers to the vault builds its request once per start: one context, one
// digest, one broker request per secret however often it is named, and still one look at the
// environment.
TEST_F(OrchestratorWork, AStartThatAsksTheVaultBuildsOneRequestAndAsksOncePerSecret) {
  testing::FakeVaultBroker broker(VaultBrokerClient::socketPath(), [](const AnyCodable&) {
    return std::optional<std::string>(compactJson({{"status", "ok"}, {"value", "s3cret"}}));
  });
  ServerEntry entry = recordedFakeChild(pids_);
  entry.env = std::map<std::string, std::string>{{"TOKEN", "${vault:WORK_SECRET}"},
                                                 {"TOKEN_AGAIN", "x-${vault:WORK_SECRET}"}};
  store_.addServer("vaulted", entry);
  cacheToolsForItsDefinition("vaulted");
  orchestrator_->loadFromStore(store_);
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    const std::size_t asked = broker.requests().size();
    const auto work =
        workOf([&] { EXPECT_EQ(callText("vaulted__echo_name"), "called echo_name with {}"); });
    EXPECT_EQ(work.requestContexts, 1u);
    EXPECT_EQ(work.definitionDigests, 1u);
    EXPECT_EQ(work.startVariables, environmentSize() + 2);
    EXPECT_LE(work.programLookups, 2u) << "the program, and the interpreter a script names";
    EXPECT_EQ(broker.requests().size(), asked + 1) << "one request for the secret named twice";
    orchestrator_->reap("vaulted");
  }
}

// A burst of cold calls, each writing its server's cached tools with their definition, reads
// each definition while it is new and once more when it has settled, never at every rebuild:
// what each rebuild reads stays the same however long the burst, with no pause for the files
// to settle but the time a cold call takes.
TEST_F(OrchestratorWork, ABurstOfColdCallsReadsEachNewDefinitionOnceMoreAtMost) {
  orchestrator_->loadFromStore(store_);
  const auto coldCall =
      std::chrono::nanoseconds(FileStamp::kFineSettleNs) + std::chrono::milliseconds(5);
  std::uint64_t total = 0;
  for (int index = 0; index < 10; ++index) {
    SCOPED_TRACE(index);
    cacheToolsForItsDefinition(serverName(index), {"echo_name", "fail"});
    const auto rebuilt = workOf([&] { orchestrator_->rebuild(store_); });
    EXPECT_LE(rebuilt.definitionReads, 2u);
    EXPECT_GE(rebuilt.definitionReads, 1u) << "the new definition is read";
    total += rebuilt.definitionReads;
    std::this_thread::sleep_for(coldCall);
  }
  EXPECT_LE(total, 20u);
  // The last one once more if it was still new when read, then nothing.
  EXPECT_LE(workOf([&] { orchestrator_->rebuild(store_); }).definitionReads, 1u);
  EXPECT_EQ(workOf([&] { orchestrator_->rebuild(store_); }).definitionReads, 0u);
}

}  // namespace
}  // namespace varno
