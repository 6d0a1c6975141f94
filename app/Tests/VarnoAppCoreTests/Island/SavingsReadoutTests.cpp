/*
 * Checks the arithmetic and wording of the token savings readout on hand-built servers, namespaces
 * and tools, with no files or managers involved. Each call to make() takes its whole input as
 * arguments, including the namespace filter and base estimate; the last test covers how those two
 * are read from the settings store.
 */
#include <gtest/gtest.h>

#include "VarnoControlPlane/InMemoryUserDefaults.hpp"
#include "ViewModels/Island/SavingsReadout.hpp"

namespace varno {
namespace {

MCPServer server(std::string name, std::int64_t tokens, bool active = true,
                 std::string exposure = "routed") {
  MCPServer value;
  // The ID must be copied before the next line moves the name away.
  value.id = name;
  value.name = std::move(name);
  value.estimatedTokens = tokens;
  value.isActive = active;
  value.exposure = std::move(exposure);
  return value;
}

std::vector<IndexableTool> tools(const std::vector<std::string>& serverNames) {
  std::vector<IndexableTool> result;
  // All entries share one tool name, so counts depend on the server name alone and repeats stay
  // separate tools.
  for (const auto& name : serverNames) result.emplace_back("tool", "", name);
  return result;
}

TEST(SavingsReadout, NothingConfigured) {
  const auto readout = SavingsReadout::make({}, {}, {}, "", 250);
  EXPECT_EQ(readout.figureText, "~0");
  EXPECT_EQ(readout.helpText,
            "250 tokens exposed \u00B7 ~0 tokens saved behind the router \u00B7 0 tools");
}

TEST(SavingsReadout, FigureTextRoundsThousandsHalfAwayFromZero) {
  // Below 10000 the figure is plain; from there it is in thousands, so 10499 gives 10k and 10500
  // gives 11k. There is no larger unit: 1250000 stays 1250k.
  const std::vector<std::pair<std::int64_t, std::string>> cases{
      {999, "~999"},   {9999, "~9999"},  {10000, "~10k"},       {10499, "~10k"},
      {10500, "~11k"}, {99500, "~100k"}, {1'250'000, "~1250k"},
  };
  for (const auto& [saved, text] : cases) {
    EXPECT_EQ(SavingsReadout::make({server("a", saved)}, {}, {}, "", 250).figureText, text)
        << saved;
  }
  // The help text keeps the plain figures.
  EXPECT_EQ(SavingsReadout::make({server("a", 12345)}, {}, {}, "", 250).helpText,
            "250 tokens exposed \u00B7 ~12345 tokens saved behind the router \u00B7 0 tools");
}

TEST(SavingsReadout, DisabledServersAddNoTokensButTheirToolsAndDirectOnesAreExposed) {
  const std::vector<MCPServer> servers{
      server("routed", 100), server("off", 1000, false), server("direct", 40, true, "direct"),
      server("odd", 7, true, "sideways"), server("offDirect", 3000, false, "direct")};
  const auto figures =
      SavingsReadout::make(servers, {}, tools({"routed", "off", "off", "direct", "elsewhere"}), "",
                           250)
          .figures;
  // Exposed is the base 250 plus 40 for the active direct server. Saved is 100 plus 7, as an
  // unknown exposure counts as routed. The tools are one routed, two off and one direct;
  // "elsewhere" is no configured server and drops out.
  EXPECT_EQ(figures, (SavingsReadout::Figures{290, 107, 4}));
}

TEST(SavingsReadout, NamespaceFilterCountsItsMembersOnly) {
  const std::vector<MCPServer> servers{server("a", 10), server("b", 20), server("c", 30)};
  const std::vector<ServerNamespace> namespaces{{"1", "work", {"b", "missing"}, {}},
                                                {"2", "Work", {"a"}, {}},
                                                {"3", "none", {"missing"}, {}}};
  const auto all = tools({"a", "b", "c", "b"});
  // Only b is both a member and configured: 20 tokens, and its two tools from the list.
  EXPECT_EQ(SavingsReadout::make(servers, namespaces, all, "work", 250).figures,
            (SavingsReadout::Figures{250, 20, 2}));
  // Names compare exactly; a name no namespace has shows every server.
  EXPECT_EQ(SavingsReadout::make(servers, namespaces, all, "Work", 250).figures,
            (SavingsReadout::Figures{250, 10, 1}));
  EXPECT_EQ(SavingsReadout::make(servers, namespaces, all, "gone", 250).figures,
            (SavingsReadout::Figures{250, 60, 4}));
  // This namespace exists but has no configured member, so it filters everything out and does not
  // fall back to all servers as an unknown name does.
  EXPECT_EQ(SavingsReadout::make(servers, namespaces, all, "none", 250).figures,
            (SavingsReadout::Figures{250, 0, 0}));
}

TEST(SavingsReadout, BaseEstimateZeroLeavesTheDirectSum) {
  const auto figures =
      SavingsReadout::make({server("d", 40, true, "direct")}, {}, {}, "", 0).figures;
  EXPECT_EQ(figures.exposed, 40);
}

TEST(SavingsReadout, StoredSettings) {
  InMemoryUserDefaults defaults;
  EXPECT_EQ(SavingsReadout::baseTokenEstimate(defaults), 250);
  EXPECT_EQ(SavingsReadout::selectedNamespace(defaults), "");
  defaults.setInteger("BaseTokenEstimate", 0);
  // A stored zero is a real setting and must not be taken for a missing one.
  EXPECT_EQ(SavingsReadout::baseTokenEstimate(defaults), 0);
  defaults.setNumber("BaseTokenEstimate", 120.7);
  // Fractions are cut off, not rounded: 120.7 gives 120.
  EXPECT_EQ(SavingsReadout::baseTokenEstimate(defaults), 120);
  defaults.setString("BaseTokenEstimate", "9");
  // Text is not parsed as a number, so "9" falls back to the default of 250.
  EXPECT_EQ(SavingsReadout::baseTokenEstimate(defaults), 250);
  defaults.setString("SelectedNamespace", "work");
  EXPECT_EQ(SavingsReadout::selectedNamespace(defaults), "work");
}

}  // namespace
}  // namespace varno
