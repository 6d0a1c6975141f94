/*
 * Checks the scan and the import of agents' config files against real files under home_, and the
 * text that asks for help with the skipped ones. A scan returns one finding for each profile. An
 * ingest takes the chosen ids, collects their servers, wires the clients to the router and returns
 * imported names, wired ids, warnings and skipped agents. The tests hold it to one rule above
 * others: a client file that can't be parsed or read whole is reported and left as it was.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Managers/Onboarding/OnboardingDiagnostics.hpp"
#include "Managers/Onboarding/OnboardingIngest.hpp"
#include "Wiring/WiringFixture.hpp"

namespace varno {
namespace {

using ::testing::ElementsAre;
using testing::WiringTest;
using Strings = std::vector<std::string>;

// Records progress calls as text, so that their order, index, total and name can be compared in
// one go.
class OnboardingIngestTest : public WiringTest {
 protected:
  IngestReport ingest(const Strings& ids) {
    // Clearing first keeps runs apart, so an empty run after a full one can be seen to report
    // nothing.
    progress_.clear();
    return OnboardingIngest::ingest(
        *manager_, ids, [this](std::size_t i, std::size_t n, const std::string& name) {
          // The index counts from 0 and is reported with the total, so the first of three clients
          // gives "0/3 Claude Code".
          progress_.push_back(std::to_string(i) + "/" + std::to_string(n) + " " + name);
        });
  }
  Strings progress_;
};

TEST_F(OnboardingIngestTest, TheScanReportsEveryClientAndNeverTheRouter) {
  // The varno entry is the router's own and isn't counted, which leaves one discovered server here
  // and in the total.
  write(home_ / ".claude.json", R"({"mcpServers": {"a": {"command": "npx"},
                                                     "varno": {"command": "/r"}}})");
  // Only a byte-order mark and white space, which counts as blank and not as broken.
  write(home_ / ".cursor/mcp.json", "\xEF\xBB\xBF  \n");
  write(home_ / ".codeium/windsurf/mcp_config.json", "{\"mcpServers\": [}");
  // Valid JSON, but an array where an object is needed, so it is a problem just like the syntax
  // error above.
  write(home_ / ".zcode/cli/config.json", "[1]");
  // Text that isn't TOML raises no problem for Codex, though a file too large to read does, as a
  // later test shows.
  write(home_ / ".codex/config.toml", "not toml [");

  const auto report = OnboardingIngest::scan(*manager_);
  ASSERT_EQ(report.findings.size(), manager_->profiles().size());
  std::map<std::string, AgentFinding> byID;
  // Looking up an id that isn't in the map creates an empty finding, so the ids used below must
  // match the profiles' exactly.
  for (const auto& finding : report.findings) byID[finding.profileID] = finding;
  EXPECT_FALSE(byID["Claude"].installed);
  EXPECT_EQ(byID["Claude"].status, WiringStatus::notConfigured);
  EXPECT_TRUE(byID["Claude"].discovered.empty());
  EXPECT_EQ(byID["ClaudeCode"].discovered.size(), 1u);
  EXPECT_EQ(byID["ClaudeCode"].displayName, "Claude Code");
  EXPECT_FALSE(byID["Cursor"].configProblem) << "a blank file is no problem";
  EXPECT_FALSE(byID["Codex"].configProblem) << "TOML never has one";
  ASSERT_TRUE(byID["Windsurf"].configProblem);
  EXPECT_EQ(byID["Windsurf"].configProblem->fileName, "mcp_config.json");
  EXPECT_EQ(byID["Windsurf"].configProblem->serversKey, "mcpServers");
  ASSERT_TRUE(byID["ZCode"].configProblem);
  // The key differs by client; here it is a dotted path to a nested object.
  EXPECT_EQ(byID["ZCode"].configProblem->serversKey, "mcp.servers");
  EXPECT_EQ(report.totalDiscoveredServers(), 1u);
  // The five clients given a file above count as installed whatever state the file is in. Claude
  // has none and still gets a finding.
  EXPECT_EQ(report.installedFindings().size(), 5u);
}

// The ids come out of order, with one unknown and one repeated. The run takes each known client
// once, in the order of the profile table.
TEST_F(OnboardingIngestTest, ChosenClientsAreImportedAndWiredInTableOrder) {
  write(home_ / ".claude.json", R"({"mcpServers": {"same": {"command": "s"},
                                                     "diff": {"command": "d", "env": {"A": "1"}},
                                                     "remote": {"url": "https://r"}}})");
  // "same" matches the definition in Claude Code and raises no warning; "diff" differs only in the
  // value of A, which is enough for one.
  write(home_ / ".cursor/mcp.json", R"({"mcpServers": {"same": {"command": "s"},
                                                         "diff": {"command": "d", "env": {"A": "2"}}}})");
  write(home_ / ".codeium/windsurf/mcp_config.json",
        R"({"mcpServers": {"diff": {"command": "w"}}})");
  // Already in the store, so it isn't listed among the imported names.
  write(home_ / ".agent/router_config.json", R"({"mcpServers": {"stored": {"command": "x"}}})");
  write(home_ / ".zcode/cli/config.json", "{ broken");

  const auto report = ingest({"ZCode", "Cursor", "nope", "ClaudeCode", "Cursor"});

  // Five ids come down to three. ZCode still counts towards the total although its broken file
  // gets it skipped.
  EXPECT_THAT(progress_, ElementsAre("0/3 Claude Code", "1/3 Cursor", "2/3 ZCode"));
  // Names are sorted and listed once, although two clients define "diff" and "same".
  EXPECT_EQ(report.importedServerNames, (Strings{"diff", "remote", "same"}));
  EXPECT_EQ(report.wiredAgentIDs, (Strings{"ClaudeCode", "Cursor"}));
  EXPECT_EQ(report.warnings,
            Strings{"\u2018diff\u2019 is configured differently across Claude Code, Cursor. "
                    "Varno keeps one definition and leaves the others unchanged."})
      << "Windsurf was not chosen";
  ASSERT_EQ(report.skipped.size(), 1u);
  EXPECT_EQ(report.skipped[0].agentID, "ZCode");
  EXPECT_EQ(report.skipped[0].serversKey, "mcp.servers");
  EXPECT_EQ(read(home_ / ".zcode/cli/config.json"), "{ broken");

  // An empty choice means no clients, not all of them.
  EXPECT_EQ(ingest({}), IngestReport{});
  EXPECT_TRUE(progress_.empty());
}

TEST_F(OnboardingIngestTest, AClientFileThatCannotBeReadWholeIsReportedAndNeverWired) {
  write(home_ / ".cursor/mcp.json", R"({"mcpServers": {"c": {"command": "c"}}})");
  // A directory stands where the file should be, so the path exists but can't be read as a file.
  std::filesystem::create_directories(home_ / ".claude.json");
  write(home_ / ".codex/config.toml", "x = 1\n");
  // Lengthens the file to one byte past the limit without the test having to write that much text.
  std::filesystem::resize_file(home_ / ".codex/config.toml", kMaxReadableFileSize + 1);

  const auto report = OnboardingIngest::scan(*manager_);
  std::map<std::string, AgentFinding> byID;
  for (const auto& finding : report.findings) byID[finding.profileID] = finding;
  ASSERT_TRUE(byID["ClaudeCode"].installed);
  ASSERT_TRUE(byID["ClaudeCode"].configProblem);
  EXPECT_EQ(*byID["ClaudeCode"].configProblem,
            (ConfigProblem{".claude.json", (home_ / ".claude.json").string(), "mcpServers",
                           "it can't be read (not a regular file)"}));
  ASSERT_TRUE(byID["Codex"].configProblem);
  EXPECT_EQ(byID["Codex"].configProblem->reason, "it can't be read (larger than 64 MiB)");
  EXPECT_FALSE(byID["Cursor"].configProblem);

  // Two skipped clients don't stop the run, and Cursor is still wired. The reasons given are those
  // the scan gave.
  const auto ingested = ingest({"ClaudeCode", "Codex", "Cursor"});
  EXPECT_EQ(ingested.wiredAgentIDs, Strings{"Cursor"});
  ASSERT_EQ(ingested.skipped.size(), 2u);
  EXPECT_EQ(ingested.skipped[0].agentID, "ClaudeCode");
  EXPECT_EQ(ingested.skipped[0].reason, "it can't be read (not a regular file)");
  EXPECT_EQ(ingested.skipped[1].agentID, "Codex");
  EXPECT_TRUE(std::filesystem::is_directory(home_ / ".claude.json"));
  EXPECT_EQ(std::filesystem::file_size(home_ / ".codex/config.toml"), kMaxReadableFileSize + 1);
}

// The client's own file is fine and the store is not, so the trouble is told as a warning and
// skipped stays empty. The client file must keep its text, since its server never reached the
// store.
TEST_F(OnboardingIngestTest, AnUnreadableStoreLeavesTheClientUnwiredWithOneWarning) {
  const std::string claude = R"({"mcpServers": {"a": {"command": "npx"}}})";
  write(home_ / ".claude.json", claude);
  write(home_ / ".agent/router_config.json", "not json");

  const auto report = ingest({"ClaudeCode"});
  EXPECT_TRUE(report.wiredAgentIDs.empty());
  EXPECT_TRUE(report.skipped.empty());
  ASSERT_EQ(report.warnings.size(), 1u);
  // rfind from position 0 can match only at the very start, so this tests the prefix and leaves
  // the rest of the message open.
  EXPECT_EQ(report.warnings[0].rfind("Claude Code: import skipped \u2014 ", 0), 0u)
      << report.warnings[0];
  EXPECT_EQ(read(home_ / ".claude.json"), claude);
}

// A missing router concerns the whole run and not one client, so it is thrown instead of being
// noted in a report.
TEST_F(OnboardingIngestTest, AMissingRouterStopsTheRun) {
  write(home_ / ".claude.json", "{}");
  std::filesystem::remove(routerPath_);
  EXPECT_THROW(ingest({"ClaudeCode"}), WiringError);
}

// Only name and path vary; the expected texts below rely on the fixed file name, key and reason.
SkippedAgent skipped(const std::string& name, const std::string& path) {
  return {"id", name, "config.json", path, "mcpServers", "it isn't valid JSON (x)"};
}

// Without skipped agents there is no request at all. With one, the whole text is compared, so any
// change of wording has to be repeated here.
TEST(OnboardingDiagnosticsTest, TheFixRequestNamesEveryFile) {
  EXPECT_EQ(OnboardingDiagnostics::fixRequest({}), std::nullopt);
  const auto one = OnboardingDiagnostics::fixRequest({skipped("Cursor", "/h/.cursor/mcp.json")});
  ASSERT_TRUE(one);
  EXPECT_EQ(*one,
            "# Help me fix an MCP config that Varno couldn't parse\n"
            "\n"
            "Varno (a Linux desktop app that routes several AI agents through one shared MCP "
            "toolset) was setting itself up and tried to wire the agents below to its router. It "
            "refused to modify their config files because they aren't valid JSON, and **left "
            "every file exactly as it was** to avoid losing data. Please fix the JSON so Varno "
            "can finish wiring these agents.\n"
            "\n"
            "## File(s) to fix\n"
            "\n"
            "1. **Cursor** \u2014 `/h/.cursor/mcp.json`\n"
            "   - Problem: it isn't valid JSON (x)\n"
            "   - MCP servers in this file belong under the `\"mcpServers\"` key.\n"
            "\n"
            "## How to fix it\n"
            "\n"
            "- Open each file and check it parses as JSON, e.g. `python3 -m json.tool "
            "\"<path>\"`.\n"
            "- Common causes: a trailing comma, `//` or `/* \u2026 */` comments (JSON allows "
            "neither), single quotes instead of double quotes, an unclosed brace or bracket, a "
            "stray non-JSON line, or a leading byte-order mark (BOM).\n"
            "- The file must be a single JSON **object**. MCP servers live under the key named "
            "above, shaped like:\n"
            "  ```json\n"
            "  { \"<serversKey>\": { \"<server-name>\": { \"command\": \"\u2026\", \"args\": "
            "[\"\u2026\"] } } }\n"
            "  ```\n"
            "- **Do not delete servers the user already configured** \u2014 only repair the "
            "syntax so the existing content parses. If Varno's own `\"varno\"` entry is missing, "
            "that's fine; Varno re-adds it on the next run.\n"
            "- Preserve any other top-level keys already in the file.\n"
            "\n"
            "## When you're done\n"
            "\n"
            "- Re-validate every file parses cleanly.\n"
            "- Tell the user to reopen Varno and run setup again (or click **Retry**) \u2014 the "
            "previously-skipped agents will wire on this pass.");
  // The text has no newline at its end, so lines are newlines plus one: 6 up to the list, 3 for
  // the entry and 16 after it, 25 in all.
  EXPECT_EQ(std::count(one->begin(), one->end(), '\n') + 1, 6 + 3 + 16);

  const auto two = *OnboardingDiagnostics::fixRequest(
      {skipped("Cursor", "/h/.cursor/mcp.json"), skipped("ZCode", "")});
  // A second entry adds its 3 lines and no blank line between the two: 25 + 3 = 28.
  EXPECT_EQ(std::count(two.begin(), two.end(), '\n') + 1, 28);
  // Entries are numbered from 1, and one with an empty path shows its file name instead.
  EXPECT_NE(two.find("   - MCP servers in this file belong under the `\"mcpServers\"` key.\n"
                     "2. **ZCode** \u2014 `config.json`\n"),
            std::string::npos);
}

}  // namespace
}  // namespace varno
