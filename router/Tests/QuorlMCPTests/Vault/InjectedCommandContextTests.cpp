#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "QuorlMCP/Vault/InjectedCommandContext.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

TEST(FirstShellWordTest, TakesTheShellsQuotesAwayAndNamesNoExpansion) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"./report.sh ${vault:K}", "./report.sh"},
      {"  report.sh", "report.sh"},
      {"curl -H x", "curl"},
      {"'./my report.sh' x", "./my report.sh"},
      {"\"./my report.sh\" x", "./my report.sh"},
      {"./my\\ report.sh x", "./my report.sh"},
      {"report.sh;rm x", "report.sh"},
      {"report.sh|cat", "report.sh"},
      {"re'port'.sh", "report.sh"},
      {"\"a\\\"b\"", "a\"b"},
      {"$RUN x", std::nullopt},
      {"\"$RUN\" x", std::nullopt},
      {"`which x`", std::nullopt},
      {"./*.sh", std::nullopt},
      {"~/bin/report.sh", std::nullopt},
      {"{ ./report.sh; }", std::nullopt},
      {"=python3 x", std::nullopt},
      {"# comment", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"'unclosed", std::nullopt},
      {"(./report.sh)", std::nullopt},
      {"''", ""},
  };
  for (const auto& [command, word] : cases) EXPECT_EQ(firstShellWord(command), word) << command;
}

class CommandProgramTest : public testing::TemporaryHomeTest {
 protected:
  fs::path script(const fs::path& folder) {
    fs::create_directories(folder);
    std::ofstream(folder / "report.sh") << "#!/bin/sh\n";
    fs::permissions(folder / "report.sh", fs::perms::owner_all);
    return folder / "report.sh";
  }
};

// The program a command's first word runs, read in the command's own folder and found on the
// PATH of the environment it runs with.
TEST_F(CommandProgramTest, FindsTheFileTheShellRunsInTheCommandsFolder) {
  const fs::path own = script(root_ / "project");
  const fs::path agents = script(root_ / "agent");
  const std::string folder = (root_ / "project").string();
  const std::vector<std::string> plain{"PATH=/usr/bin:/bin"};
  EXPECT_EQ(commandProgram("./report.sh x", folder, plain), own.string());
  EXPECT_EQ(commandProgram("../agent/report.sh", folder, plain), agents.string());
  EXPECT_EQ(commandProgram("report.sh", folder, plain), std::nullopt);
  EXPECT_EQ(commandProgram("report.sh", folder, {"PATH=" + (root_ / "agent").string() + ":/bin"}),
            agents.string());
  // Relative and empty PATH entries are read in the command's folder, not the router's.
  EXPECT_EQ(commandProgram("report.sh", folder, {"PATH=:/bin"}), own.string());
  EXPECT_EQ(commandProgram("report.sh", folder, {"PATH=../agent:/bin"}), agents.string());
  EXPECT_EQ(commandProgram("sh -c x", folder, plain), "/usr/bin/sh");
  EXPECT_EQ(commandProgram("cd /tmp && ./report.sh", folder, plain), std::nullopt);
  EXPECT_EQ(commandProgram("$X", folder, plain), std::nullopt);
}

}  // namespace
}  // namespace varno
