#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include "Models/SkillFrontmatter.hpp"
#include "Models/TokenEstimator.hpp"

namespace varno {

void PrintTo(const SkillFrontmatter::Parsed& parsed, std::ostream* out) {
  const auto text = [](const std::optional<std::string>& value) {
    return value ? "\"" + *value + "\"" : std::string("none");
  };
  *out << "{name " << text(parsed.name) << ", description " << text(parsed.description)
       << ", tags ";
  if (parsed.tags) {
    *out << "[";
    for (const auto& tag : *parsed.tags) *out << "\"" << tag << "\" ";
    *out << "]";
  } else {
    *out << "none";
  }
  *out << ", active " << (parsed.active ? (*parsed.active ? "true" : "false") : "none")
       << ", body \"" << parsed.body << "\"}";
}

namespace {

using Parsed = SkillFrontmatter::Parsed;
using Tags = std::vector<std::string>;

Parsed bodyOnly(std::string body) {
  Parsed parsed;
  parsed.body = std::move(body);
  return parsed;
}

Parsed named(std::string name, std::string body) {
  Parsed parsed;
  parsed.name = std::move(name);
  parsed.body = std::move(body);
  return parsed;
}

Parsed with(Parsed parsed, std::optional<std::string> description, std::optional<Tags> tags,
            std::optional<bool> active) {
  parsed.description = std::move(description);
  parsed.tags = std::move(tags);
  parsed.active = active;
  return parsed;
}

TEST(SkillFrontmatter, ReadsBothHeaderFormsAndTheirEdgeCases) {
  struct Case {
    std::string text;
    Parsed expected;
  };
  const std::vector<Case> cases{
      // The comment form the application writes.
      {"<!--\ntitle: My Skill\nactive: false\ntags: a,b\n-->\n# Body",
       with(named("My Skill", "# Body"), std::nullopt, Tags{"a", "b"}, false)},
      // Only the very first characters open a header.
      {"\n---\nname: X\n---\nBody", bodyOnly("---\nname: X\n---\nBody")},
      {" <!--\ntitle: X\n-->\nBody", bodyOnly("<!--\ntitle: X\n-->\nBody")},
      {"---\nname: X\nBody\n", bodyOnly("---\nname: X\nBody")},
      {"---\nname: X\n--- \nBody", bodyOnly("---\nname: X\n--- \nBody")},
      {"----\nname: X\n---\nBody", named("X", "Body")},
      {"---\nname: X\n---\n\n  \n", named("X", "")},
      {"<!--\ntitle: X\n-->", named("X", "")},
      {"<!--\ntitle: X\nBody", bodyOnly("<!--\ntitle: X\nBody")},
      // Quotes.
      {"---\nname: ''\n---\nB", bodyOnly("B")},
      {"---\nname: 'Quoted'\n---\nB", named("Quoted", "B")},
      {"---\nname: \"open\n---\nB", named("\"open", "B")},
      // Dash lists are not read; blocks fold or keep their lines and end at the key's depth.
      {"---\ntags:\n  - a\n  - b\n---\nB", with(bodyOnly("B"), std::nullopt, Tags{}, std::nullopt)},
      {"---\ndescription: >\n  first\n  second\n---\nB",
       with(bodyOnly("B"), "first second", std::nullopt, std::nullopt)},
      {"---\ndescription: |-\n  first\n  second\nname: N\n---\nB",
       with(named("N", "B"), "first\nsecond", std::nullopt, std::nullopt)},
      {"---\ndescription: >\n  a\n\n\n  b\n---\nB",
       with(bodyOnly("B"), "a\n\nb", std::nullopt, std::nullopt)},
      {"---\ndescription: >2\n---\nB", with(bodyOnly("B"), ">2", std::nullopt, std::nullopt)},
      // Activation: only "true" in any case is true; a missing key leaves it absent.
      {"---\nactive: yes\n---\nB", with(bodyOnly("B"), std::nullopt, std::nullopt, false)},
      {"---\nactive:\n---\nB", with(bodyOnly("B"), std::nullopt, std::nullopt, false)},
      {"---\nActive: TRUE\n---\nB", with(bodyOnly("B"), std::nullopt, std::nullopt, true)},
      {"<!--\nactive: True\n-->\nB", with(bodyOnly("B"), std::nullopt, std::nullopt, true)},
      // The two forms compared: each reads its own name key, tags and quotes differ.
      {"---\ntitle: T\nname: N\n---\nB", named("N", "B")},
      {"<!--\nname: N\n-->\nB", bodyOnly("B")},
      {"---\ntags: ['a', \"b\"]\n---\nB", with(bodyOnly("B"), std::nullopt, Tags{"a", "b"},
                                                 std::nullopt)},
      {"<!--\ntags: [a, b]\n-->\nB", with(bodyOnly("B"), std::nullopt, Tags{"[a", "b]"},
                                           std::nullopt)},
      {"<!--\ntitle: 'Q'\ndescription: 'd: e'\n-->\nB",
       with(named("'Q'", "B"), "d: e", std::nullopt, std::nullopt)},
      // A key with a colon and nothing after it leaves the field; a later key wins.
      {"<!--\ntitle: A\ntitle:\ntags: \n-->\nB",
       with(named("A", "B"), std::nullopt, Tags{}, std::nullopt)},
      {"---\nname: A\nname: B\n---\nBody", named("B", "Body")},
      // CR LF is one line break in both forms and in the body.
      {"---\r\nname: X\r\n---\r\nBody\r\n", named("X", "Body")},
      {"---\r\nname: X\r\n---\r\none\r\ntwo", named("X", "one\ntwo")},
      {"<!--\r\ntitle: X\r\nactive: false\r\n-->\r\nBody",
       with(named("X", "Body"), std::nullopt, std::nullopt, false)},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(SkillFrontmatter::parse(testCase.text), testCase.expected) << testCase.text;
  }
}

TEST(TokenEstimator, CountsCharactersAndSpaceSeparatedWords) {
  struct Case {
    std::string text;
    bool isCode;
    std::int64_t expected;
  };
  const std::vector<Case> cases{
      {"", false, 0},
      {"", true, 0},
      {"hello world", false, 2},
      {"0123456789", true, 3},
      {"abc", false, 0},
      // Only spaces separate words: (5 / 4 + trunc(3 / 0.75)) / 2 against (1 + 1) / 2.
      {"a b c", false, 2},
      {"a\tb\nc", false, 1},
      // A letter with a combining accent is one character.
      {"e\xCC\x81" "e\xCC\x81" "e\xCC\x81", true, 1},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(TokenEstimator::estimate(testCase.text, testCase.isCode), testCase.expected)
        << testCase.text;
  }
}

}  // namespace
}  // namespace varno
