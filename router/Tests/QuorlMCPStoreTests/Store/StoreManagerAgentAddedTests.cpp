#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "QuorlMCPStore/Records/ServerDefinitionDigest.hpp"
#include "StoreTestFixture.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

class StoreManagerAgentAdded : public testing::StoreTest {
 protected:
  fs::path file() const { return store_.agentAddedServersURL(); }
};

TEST_F(StoreManagerAgentAdded, RecordsEachServerAndKeepsTheOthers) {
  store_.recordAgentAddedServer("docs", "docs.example");
  store_.recordAgentAddedServer("wiki", "wiki.example");
  EXPECT_EQ(
      store_.readAgentAddedServers(),
      (std::map<std::string, std::string>{{"docs", "docs.example"}, {"wiki", "wiki.example"}}));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file())));
}

// Every object member marks its server, the older {"host": …} form and a local server's {}
// alike; a member of another type marks nothing.
TEST_F(StoreManagerAgentAdded, EveryObjectMemberIsAMarkWithOrWithoutAHost) {
  fs::create_directories(root());
  writeFileAtomically(file(), R"({"docs": {"host": "docs.example"}, "helper": {},
                                  "odd": {"host": 5, "by": "agent"}, "no": "x", "none": null})");
  EXPECT_EQ(
      store_.readAgentAddedServers(),
      (std::map<std::string, std::string>{{"docs", "docs.example"}, {"helper", ""}, {"odd", ""}}));
  store_.recordAgentAddedServer("local", std::nullopt);
  EXPECT_EQ(parseJson(readFile(file()))["local"], AnyCodable::object());
}

// A change that wrote nothing, or threw, takes back a mark it put; one that was there stays.
TEST_F(StoreManagerAgentAdded, AnAgentsChangeThatDidNotHappenLeavesNoMark) {
  store_.changeServerAsAgent("kept", std::nullopt, [] { return true; });
  store_.changeServerAsAgent("nothing", std::nullopt, [] { return false; });
  EXPECT_THROW(store_.changeServerAsAgent("threw", "t.example",
                                          []() -> bool { throw std::runtime_error("no"); }),
               std::runtime_error);
  store_.recordAgentAddedServer("before", "b.example");
  store_.changeServerAsAgent("before", "b.example", [] { return false; });
  EXPECT_EQ(store_.readAgentAddedServers(),
            (std::map<std::string, std::string>{{"before", "b.example"}, {"kept", ""}}));
}

// The user's approval of a marked server clears the mark only for the definition approved.
TEST_F(StoreManagerAgentAdded, AnApprovalClearsTheMarkOfTheDefinitionApprovedOnly) {
  ServerEntry entry;
  entry.command = "python3";
  store_.addServer("helper", entry);
  store_.recordAgentAddedServer("helper", std::nullopt);
  const std::string approved = serverDefinitionDigest(*store_.resolveServer("helper"));
  entry.args = std::vector<std::string>{"agent.py"};
  store_.addServer("helper", entry);
  EXPECT_FALSE(store_.forgetAgentAddedServerDefinedAs("helper", approved));
  EXPECT_TRUE(store_.readAgentAddedServers().contains("helper"));
  EXPECT_TRUE(store_.forgetAgentAddedServerDefinedAs(
      "helper", serverDefinitionDigest(*store_.resolveServer("helper"))));
  EXPECT_FALSE(store_.readAgentAddedServers().contains("helper"));
}

// A link planted where the file goes is replaced by the file; whatever it leads to (nothing,
// a file of the user's) is never created, read or written.
// The user's approval of an agent's server, taken while the agent changes that server's
// definition, keeps the agent's mark: the approval compares the definition and forgets the mark
// under the lock the agent's change holds from its mark to its write, so the change lands
// before the comparison (which then finds another definition) or after the mark is gone (and
// marks it again), never between the two.
TEST_F(StoreManagerAgentAdded, AnAgentsChangeDuringAnApprovalKeepsItsMark) {
  ServerEntry entry;
  entry.command = "python3";
  store_.addServer("helper", entry);
  store_.recordAgentAddedServer("helper", std::nullopt);
  const std::string approved = serverDefinitionDigest(*store_.resolveServer("helper"));

  std::promise<void> changing;
  std::promise<void> proceed;
  std::shared_future<void> proceeding = proceed.get_future().share();
  std::thread agent([&] {
    store_.changeServerAsAgent("helper", std::nullopt, [&] {
      changing.set_value();
      proceeding.wait();
      ServerEntry changed = entry;
      changed.args = std::vector<std::string>{"agent.py"};
      store_.addServer("helper", changed);
      return true;
    });
  });
  changing.get_future().wait();
  // The approval of the former definition, asked while the agent's change is under way.
  auto forgot = std::async(std::launch::async, [&] {
    return store_.forgetAgentAddedServerDefinedAs("helper", approved);
  });
  // Room for the approval to finish before the agent writes when nothing holds it back; the
  // outcome below does not depend on how long it takes.
  forgot.wait_for(std::chrono::milliseconds(300));
  proceed.set_value();
  agent.join();
  EXPECT_FALSE(forgot.get());
  EXPECT_TRUE(store_.readAgentAddedServers().contains("helper"));
  EXPECT_NE(serverDefinitionDigest(*store_.resolveServer("helper")), approved);
}

TEST_F(StoreManagerAgentAdded, ALinkInThePlaceOfTheFileIsReplacedNeverWrittenThrough) {
  struct Case {
    const char* name;
    std::optional<std::string> targetText;  // nullopt: a dangling link
  };
  const std::vector<Case> cases{
      {"dangling", std::nullopt},
      {"to a file", std::string("keep me\n")},
      {"to a JSON object", std::string(R"({"stolen": {"host": "secret.example"}})")},
  };
  for (const auto& testCase : cases) {
    fs::remove_all(root());
    fs::create_directories(root());
    const fs::path target = root_ / (std::string("target-") + testCase.name);
    fs::remove(target);
    if (testCase.targetText) writeFileAtomically(target, *testCase.targetText);
    fs::create_symlink(target, file());

    store_.recordAgentAddedServer("docs", "docs.example");

    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file()))) << testCase.name;
    EXPECT_EQ(store_.readAgentAddedServers(),
              (std::map<std::string, std::string>{{"docs", "docs.example"}}))
        << testCase.name;
    if (testCase.targetText) {
      EXPECT_EQ(readFile(target), *testCase.targetText) << testCase.name;
    } else {
      EXPECT_FALSE(fs::exists(fs::symlink_status(target))) << testCase.name;
    }

    // Forgetting a server neither reads nor writes through a link either.
    fs::remove(file());
    fs::create_symlink(target, file());
    store_.forgetAgentAddedServer("stolen");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file()))) << testCase.name;
    if (testCase.targetText) {
      EXPECT_EQ(readFile(target), *testCase.targetText) << testCase.name;
    } else {
      EXPECT_FALSE(fs::exists(fs::symlink_status(target))) << testCase.name;
    }
  }
}

}  // namespace
}  // namespace varno
