/*
 * Pins down which file names count as rules: .md and .mdc names do, hidden or not, as does
 * .windsurfrules, while a bare md, a further suffix, system clutter and temporary write twins do
 * not.
 */
#include <gtest/gtest.h>

#include <string>

#include "QuorlMCPStore/SkillsRules/RuleFileName.hpp"

namespace varno {
namespace {

TEST(RuleFileName, MarkdownAndHiddenFilesAreRulesButClutterAndWriteTwinsAreNot) {
  const struct {
    std::string name;
    bool rule;
  } cases[] = {
      {"style.md", true},    {"cursor.mdc", true},    {".windsurfrules", true},
      {"notes.txt", false},  {"md", false},           {"style.md.bak", false},
      {".DS_Store", false},  {".git", false},         {".gitignore", false},
      {".localized", false}, {".gitignore.md", true}, {".style.md.tmp-varno-1a2b", false},
  };
  for (const auto& entry : cases) {
    EXPECT_EQ(isRuleFileName(entry.name), entry.rule) << entry.name;
  }
}

}  // namespace
}  // namespace varno
