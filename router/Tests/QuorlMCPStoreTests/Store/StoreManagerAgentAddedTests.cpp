#include <gtest/gtest.h>

#include <filesystem>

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

// A link planted where the file goes is replaced by the file; whatever it leads to (nothing,
// a file of the user's) is never created, read or written.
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
