/*
 * Checks how a prefixed tool name is cut into server and tool, how a shown tool name is traced
 * back to the one its overrides renamed, and how text is counted in user-perceived characters. The
 * splitting tests are tables run through one loop that prints the input name on failure. The first
 * passes an empty predicate, so no server is known; the second passes a lookup in a fixed set,
 * which can move the cut further right.
 */
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "QuorlMCPOps/PrefixedToolName.hpp"
#include "QuorlMCPStore/Text/GraphemeClusters.hpp"

namespace varno {
namespace {

TEST(PrefixedToolName, SplitsAtTheFirstDoubleUnderscore) {
  struct Case {
    std::string name;
    std::optional<std::pair<std::string, std::string>> parts;
  };
  // In "a___b" the first two underscores are the separator and the third stays with the tool.
  // Either half may be empty; only a name without "__" gives no parts.
  const std::vector<Case> cases = {
      {"fs__read_file", std::make_pair("fs", "read_file")},
      {"a__b__c", std::make_pair("a", "b__c")},
      {"a___b", std::make_pair("a", "_b")},
      {"__tool", std::make_pair("", "tool")},
      {"server__", std::make_pair("server", "")},
      {"no_prefix", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parts = PrefixedToolName::split(c.name, {});
    // Asserted, not expected: on a mismatch the loop must stop before the lines below dereference
    // an empty optional.
    ASSERT_EQ(parts.has_value(), c.parts.has_value()) << c.name;
    if (parts) {
      EXPECT_EQ(parts->server, c.parts->first) << c.name;
      EXPECT_EQ(parts->tool, c.parts->second) << c.name;
    }
  }
  EXPECT_EQ(PrefixedToolName::invalidNameText("x"),
            "Invalid prefixed tool name \"x\" (expected '<server>__<tool>')");
}

// A server whose name holds "__" is found by the longest name known; a name no server is
// known by splits at the first "__" as before.
TEST(PrefixedToolName, TheLongestKnownServerNameWins) {
  const std::set<std::string> known = {"team", "team__notes", "a_", "x__y__z"};
  const auto isServer = [&](const std::string& name) { return known.contains(name); };
  // "team__notes__shout" can be cut after "team" or after "team__notes"; both are known, so the
  // longer wins. "team__notes" is itself a known server but leaves no tool after it, so it falls
  // back to "team". For "x__y__t" neither "x" nor "x__y" is known, so the first "__" decides.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"team__notes__shout", "team__notes", "shout"},
      {"team__notes__a__b", "team__notes", "a__b"},
      {"team__other__shout", "team", "other__shout"},
      {"team__notes", "team", "notes"},
      {"a___b", "a_", "b"},
      {"x__y__z__t", "x__y__z", "t"},
      {"x__y__t", "x", "y__t"},
      {"other__tool", "other", "tool"},
  };
  for (const auto& [name, server, tool] : cases) {
    const auto parts = PrefixedToolName::split(name, isServer);
    ASSERT_TRUE(parts) << name;
    EXPECT_EQ(parts->server, server) << name;
    EXPECT_EQ(parts->tool, tool) << name;
  }
  // Being a known server is not enough: without a separator there is no tool to name.
  EXPECT_FALSE(PrefixedToolName::split("team", isServer));
}

TEST(PrefixedToolName, OriginalNameFollowsRenamingOverrides) {
  // Keyed by the original tool name, with the shown name in the value, so the lookup under test
  // runs from value back to key.
  std::map<std::string, ToolOverride> overrides;
  overrides["fetch"].nameOverride = "get_page";
  // An override that does not rename must leave the name as it is.
  overrides["other"].enabled = false;
  EXPECT_EQ(originalToolName(overrides, "get_page"), "fetch");
  EXPECT_EQ(originalToolName(overrides, "fetch"), "fetch");  // nothing renames to it
  EXPECT_EQ(originalToolName(overrides, "other"), "other");
  overrides["a_first"].nameOverride = "get_page";  // two renames to one name: the first key wins
  EXPECT_EQ(originalToolName(overrides, "get_page"), "a_first");
}

TEST(CharacterCount, CountsUserPerceivedCharacters) {
  EXPECT_EQ(characterCount(""), 0);
  EXPECT_EQ(characterCount("{\n  \"a\" : 1\n}"), 13);
  // The same word with a precomposed and a decomposed accent must count the same, though the
  // second holds five code points.
  EXPECT_EQ(characterCount("caf\u00e9"), 4);
  EXPECT_EQ(characterCount("cafe\u0301"), 4);   // e and a combining accent
  EXPECT_EQ(characterCount("a\r\nb"), 3);       // CR LF is one
  EXPECT_EQ(characterCount("\U0001F600!"), 2);  // one emoji
}

}  // namespace
}  // namespace varno
