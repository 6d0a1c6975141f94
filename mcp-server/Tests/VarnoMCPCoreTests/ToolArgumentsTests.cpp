/*
 * Checks how loosely typed JSON arguments of a tool call become usable values, and how those
 * values become a server entry. The first group covers the readers for text, booleans and text
 * maps, where a value of the wrong kind reads as absent instead of failing. The second group
 * passes whole argument objects to serverEntryFromAddArgs, which builds an entry or throws
 * AddServerArgError with the exact text checked here.
 */
#include <gtest/gtest.h>

#include "QuorlMCPStore/Records/ServerEntry.hpp"
#include "VarnoMCPCore/AddServerArgs.hpp"
#include "VarnoMCPCore/ToolArguments.hpp"

namespace varno {
namespace {

ToolArguments args(const char* json) { return parseJson(json); }

TEST(ToolArguments, StrTakesOnlyStrings) {
  const ToolArguments a = args(R"({"s": "x", "n": 1, "b": true, "z": null})");
  EXPECT_EQ(str(a, "s"), "x");
  EXPECT_EQ(str(a, "n"), std::nullopt);
  EXPECT_EQ(str(a, "b"), std::nullopt);
  EXPECT_EQ(str(a, "z"), std::nullopt);
  EXPECT_EQ(str(a, "missing"), std::nullopt);
  // A call that carries no arguments at all reads like one whose key is missing.
  EXPECT_EQ(str(std::nullopt, "s"), std::nullopt);
}

TEST(ToolArguments, BoolReadsBooleansAndTextButNotNumbers) {
  const ToolArguments a =
      args(R"({"t": true, "f": false, "yes": "yes", "no": "no", "one": 1, "text1": "1"})");
  EXPECT_EQ(boolArg(a, "t"), true);
  EXPECT_EQ(boolArg(a, "f"), false);
  EXPECT_EQ(boolArg(a, "yes"), true);
  EXPECT_EQ(boolArg(a, "no"), false);
  EXPECT_EQ(boolArg(a, "one"), std::nullopt);
  // The text "1" goes through the text rule and is true, while the JSON number 1 above gives
  // nothing.
  EXPECT_EQ(boolArg(a, "text1"), true);
  EXPECT_EQ(boolArg(a, "missing"), std::nullopt);
}

TEST(ToolArguments, TextToBooleanRule) {
  struct Case {
    const char* text;
    bool expected;
  };
  // The cases fit one rule: skip leading whitespace, then at most one sign, then zeros, and look
  // at the next character. "+0007" comes down to 7 and is true; "0x1" comes down to x and "+-1" to
  // a second sign, so both are false.
  const Case cases[] = {
      {"Y", true},     {"yes", true},    {"T", true},      {"true", true}, {"  true", true},
      {"+0007", true}, {"-1", true},     {"\t\n y", true}, {"9", true},    {"0", false},
      {"000", false},  {"false", false}, {"no", false},    {"", false},    {"  ", false},
      {"+", false},    {"x", false},     {"0x1", false},   {"+-1", false}, {"NO", false},
  };
  for (const Case& c : cases) EXPECT_EQ(boolFromText(c.text), c.expected) << '"' << c.text << '"';
}

TEST(ToolArguments, StrDictTurnsScalarsIntoText) {
  const ToolArguments a = args(
      R"({"env": {"PORT": 8080, "DEBUG": true, "NAME": "a/b", "RATE": 0.5, "NEG": -3,
                  "SKIP": null, "LIST": [1], "OBJ": {}},
          "empty": {}, "onlyNull": {"a": null}, "notObject": "x"})");
  const auto env = strDict(a, "env");
  // Must be an ASSERT: the map is dereferenced below, which is undefined on an empty optional.
  ASSERT_TRUE(env);
  const std::map<std::string, std::string> expected = {
      {"PORT", "8080"}, {"DEBUG", "true"}, {"NAME", "a/b"}, {"RATE", "0.5"}, {"NEG", "-3"}};
  EXPECT_EQ(*env, expected);
  // A map that ends up with no members counts as absent, whether it came empty or lost its only
  // member to the null rule.
  EXPECT_EQ(strDict(a, "empty"), std::nullopt);
  EXPECT_EQ(strDict(a, "onlyNull"), std::nullopt);
  EXPECT_EQ(strDict(a, "notObject"), std::nullopt);
}

TEST(AddServerArgs, BuildsTheEntryFromLooseArguments) {
  // Lists and maps differ here: the 3 in "args" is dropped because it is no string, while the 1 in
  // "env" becomes the text "1".
  const ServerEntry entry = serverEntryFromAddArgs(args(
      R"({"name": "fs", "command": "npx", "args": ["-y", 3, "pkg", null], "env": {"A": 1},
          "headers": {"H": "v"}, "exposure": "direct", "active": "no"})"));
  ServerEntry expected;
  expected.command = "npx";
  expected.args = std::vector<std::string>{"-y", "pkg"};
  expected.env = std::map<std::string, std::string>{{"A", "1"}};
  expected.headers = std::map<std::string, std::string>{{"H", "v"}};
  expected.exposure = ExposureMode::direct;
  // The argument says "active" and the entry stores the opposite, so "no" reads as false and sets
  // disabled.
  expected.disabled = true;
  EXPECT_EQ(entry, expected);
}

TEST(AddServerArgs, LeavesUnsetFieldsAbsent) {
  // Capitalised exposure, an args list without strings and an "active" that reads true leave
  // their fields absent.
  const ServerEntry entry = serverEntryFromAddArgs(
      args(R"({"url": "https://x.test", "args": [1, 2], "exposure": "Direct", "active": "yes"})"));
  ServerEntry expected;
  expected.url = "https://x.test";
  EXPECT_EQ(entry, expected);
}

TEST(AddServerArgs, NeedsExactlyOneOfACommandAndAUrl) {
  // A command of 5 is no string and so counts as missing, which gives the same message as no
  // arguments at all.
  const std::pair<ToolArguments, const char*> cases[] = {
      {args(R"({"name": "x", "command": 5})"),
       "provide either 'command' (local stdio server) or 'url' (remote server)"},
      {ToolArguments(), "provide either 'command' (local stdio server) or 'url' (remote server)"},
      {args(R"({"url": "u", "command": "c"})"),
       "give either 'command' (local stdio server) or 'url' (remote server), not both"},
  };
  for (const auto& [a, message] : cases) {
    try {
      serverEntryFromAddArgs(a);
      ADD_FAILURE() << "expected AddServerArgError for " << message;
    } catch (const AddServerArgError& error) {
      // Both sides are C strings, so STREQ is needed to compare their characters and not their
      // addresses.
      EXPECT_STREQ(error.what(), message);
    }
  }
}

}  // namespace
}  // namespace varno
