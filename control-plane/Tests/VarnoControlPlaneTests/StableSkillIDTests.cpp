#include <gtest/gtest.h>

#include "QuorlMCPStore/Files/PathComponent.hpp"
#include "VarnoControlPlane/StableSkillID.hpp"

namespace varno {
namespace {

struct SlugCase {
  const char* title;
  const char* slug;
};

TEST(StableSkillIDTest, SlugTable) {
  const SlugCase cases[] = {
      SlugCase{"My Skill", "my-skill"},
      SlugCase{"X  Y!", "x-y"},
      SlugCase{"", "skill"},
      SlugCase{"--a--", "a"},
      SlugCase{"snake_case 2", "snake_case-2"},
      SlugCase{"Caf\u00e9", "caf"},             // precomposed é
      SlugCase{"Cafe\u0301 Bar", "caf-bar"},    // e + combining acute: one character, dropped
      SlugCase{"na\u0308ive", "nive"},          // a + combining diaeresis is one character
      SlugCase{"\u65e5\u672c\u8a9e", "skill"},  // only non-ASCII letters
      SlugCase{"\u00c9t\u00e9", "t"},           // upper-case accent lower-cases first
      SlugCase{"\U0001F680 Rocket", "rocket"},  // emoji
      SlugCase{"Thumbs \U0001F44D\U0001F3FD up", "thumbs-up"},  // emoji with skin tone
      SlugCase{"Family \U0001F468\u200D\U0001F469\u200D\U0001F467 time", "family-time"},
      SlugCase{"\U0001F1E9\U0001F1EA", "skill"},  // flag (two regional indicators)
      SlugCase{"tab\there", "tabhere"},
      SlugCase{"line\r\nbreak", "linebreak"},
      SlugCase{"../etc/passwd", "etcpasswd"},
      SlugCase{"1.2.3", "123"},
      SlugCase{"\u212Aelvin", "kelvin"},  // Kelvin sign lower-cases to ASCII k
      SlugCase{"\xff bad utf8", "bad-utf8"},
      SlugCase{"   ", "skill"},
      SlugCase{"a - b", "a-b"}};
  for (const auto& c : cases) {
    const auto slug = StableSkillID::slug(c.title);
    EXPECT_EQ(slug, c.slug) << "title: " << c.title;
    EXPECT_TRUE(isPlainPathComponent(slug));
  }
}

}  // namespace
}  // namespace varno
