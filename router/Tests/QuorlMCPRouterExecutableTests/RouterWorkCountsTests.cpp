#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "QuorlMCPRouterExecutable/WorkCountsReport.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "RouterTestFixture.hpp"

namespace varno::testing {
namespace {

// The router's work counts go, at its end, to the file the variable names, and nowhere at all
// when it names none: the benchmarks hold the router to the work a run needs by these counts.
class RouterWorkCounts : public RouterTestFixture {
 protected:
  // Three servers with 2, 3 and 4 cached tools, and "fresh", the fake child with none cached
  // yet, whose first call learns its four tools (echo, fail, slow, pid).
  static constexpr std::uint64_t kCachedToolFiles = 9;
  static constexpr std::uint64_t kFreshTools = 4;

  void SetUp() override {
    RouterTestFixture::SetUp();
    const std::vector<std::string> names = {"alpha", "beta", "gamma"};
    for (size_t index = 0; index < names.size(); ++index) {
      addFakeServer(names[index]);
      std::vector<ToolDefinition> tools;
      for (size_t tool = 0; tool < index + 2; ++tool) {
        tools.push_back(
            ToolDefinition{"tool" + std::to_string(tool), "A cached tool", std::nullopt});
      }
      storeManager().writeToolSchemas(names[index], tools);
    }
    addFakeServer("fresh");
  }

  static std::map<std::string, std::uint64_t> parse(const std::string& text) {
    std::map<std::string, std::uint64_t> counts;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      const auto equals = line.find('=');
      EXPECT_NE(equals, std::string::npos) << line;
      if (equals == std::string::npos) continue;
      counts[line.substr(0, equals)] = std::stoull(line.substr(equals + 1));
    }
    return counts;
  }

  // Every file under the test's folder that holds counts.
  std::vector<std::filesystem::path> filesHoldingCounts() const {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root())) {
      if (!entry.is_regular_file() || entry.file_size() > 1 << 20) continue;
      if (readFile(entry.path()).find("cached_tool_files_read=") != std::string::npos) {
        found.push_back(entry.path());
      }
    }
    return found;
  }
};

TEST_F(RouterWorkCounts, ARunsCountsGoToTheNamedFileAndToNoChild) {
  const std::filesystem::path file = root() / "work-counts";

  // A start reads each cached tool file once (list_servers waits for the catalogue, where
  // tools/list may be answered before it).
  auto started = startRouter({}, {{kWorkCountsFileVariable, file.string()}});
  ASSERT_FALSE(resultText(started->callTool("list_servers")).empty());
  EXPECT_EQ(started->finish(), 0);
  ASSERT_TRUE(std::filesystem::exists(file));
  struct stat status {};
  ASSERT_EQ(::stat(file.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  const auto atStart = parse(readFile(file));
  for (const char* name :
       {"definition_digests", "configuration_walks", "definition_reads", "start_variables",
        "request_contexts", "program_lookups", "places_searched_for_values",
        "agent_folder_text_bytes", "agent_folder_paths_resolved", "start_state_reads"}) {
    EXPECT_EQ(atStart.count(name), 1u) << name;
  }
  EXPECT_EQ(atStart.at("cached_tool_files_read"), kCachedToolFiles);

  // A first call to the server without cached tools reads at most its own tools beyond that,
  // and its child never sees the variable (a child that is a router would write over the file).
  auto called = startRouter({}, {{kWorkCountsFileVariable, file.string()}});
  const AnyCodable answer = called->callTool(
      "execute_tool",
      AnyCodable{{"name", "fresh__env"}, {"arguments", {{"name", kWorkCountsFileVariable}}}});
  EXPECT_EQ(resultText(answer), "unset");
  EXPECT_EQ(called->finish(), 0);
  const auto afterCall = parse(readFile(file));
  EXPECT_GE(afterCall.at("cached_tool_files_read"), kCachedToolFiles);
  EXPECT_LE(afterCall.at("cached_tool_files_read"), kCachedToolFiles + kFreshTools);
  EXPECT_EQ(filesHoldingCounts(), std::vector<std::filesystem::path>{file});
}

TEST_F(RouterWorkCounts, NothingIsWrittenWithoutAFileToWriteTo) {
  struct Case {
    const char* name;
    std::optional<std::string> value;
    bool logged;  // the router says it could not write them
  };
  const std::vector<Case> cases = {
      {"unset", std::nullopt, false},
      {"empty", "", false},
      {"in a folder that does not exist", (root() / "no-such-folder" / "counts").string(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto router = startRouter({}, {{kWorkCountsFileVariable, c.value}});
    ASSERT_FALSE(resultText(router->callTool("list_servers")).empty());
    EXPECT_EQ(router->finish(), 0);
    // Standard output is the client's: it carries JSON-RPC alone.
    for (const std::string& line : router->allOutputLines()) {
      EXPECT_EQ(line.find("cached_tool_files_read"), std::string::npos) << line;
    }
    EXPECT_EQ(router->errorText().find("cached_tool_files_read"), std::string::npos);
    EXPECT_EQ(router->countInErrors("Could not write the work counts"), c.logged ? 1u : 0u);
    EXPECT_EQ(filesHoldingCounts(), std::vector<std::filesystem::path>{});
  }
}

}  // namespace
}  // namespace varno::testing
