#include <gtest/gtest.h>

#include "QuorlMCPOps/PrefixedToolName.hpp"
#include "QuorlMCPStore/Text/GraphemeClusters.hpp"

namespace varno {
namespace {

TEST(PrefixedToolName, SplitsAtTheFirstDoubleUnderscore) {
  struct Case {
    std::string name;
    std::optional<std::pair<std::string, std::string>> parts;
  };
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
    const auto parts = PrefixedToolName::split(c.name);
    ASSERT_EQ(parts.has_value(), c.parts.has_value()) << c.name;
    if (parts) {
      EXPECT_EQ(parts->server, c.parts->first) << c.name;
      EXPECT_EQ(parts->tool, c.parts->second) << c.name;
    }
  }
  EXPECT_EQ(PrefixedToolName::invalidNameText("x"),
            "Invalid prefixed tool name \"x\" (expected '<server>__<tool>')");
}

TEST(PrefixedToolName, OriginalNameFollowsRenamingOverrides) {
  std::map<std::string, ToolOverride> overrides;
  overrides["fetch"].nameOverride = "get_page";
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
  EXPECT_EQ(characterCount("caf\u00e9"), 4);
  EXPECT_EQ(characterCount("cafe\u0301"), 4);   // e and a combining accent
  EXPECT_EQ(characterCount("a\r\nb"), 3);       // CR LF is one
  EXPECT_EQ(characterCount("\U0001F600!"), 2);  // one emoji
}

}  // namespace
}  // namespace varno
