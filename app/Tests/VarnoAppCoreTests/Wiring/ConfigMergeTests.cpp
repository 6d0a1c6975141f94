/*
 * Exercises the JSON steps behind merging a server entry into a client's config: parsing the bytes
 * to an object, telling blank content from broken content, reading the servers object at a key
 * path, and writing a new one there. Parsing hands back either the object or a ParseFailure as a
 * value, whereas setNestedLeaf throws the same type. The two writers differ in what they do about
 * a missing way: setLeaf leaves the object alone, setNestedLeaf builds the way or refuses. Most
 * tests are tables of input and expected result, compared as parsed JSON so that spacing does not
 * matter.
 */
#include <gtest/gtest.h>

#include "Managers/Wiring/ConfigMerge.hpp"

namespace varno {
namespace {

using ConfigMerge::KeyPath;
using ConfigMerge::ParseFailure;

// The one-key path puts the servers directly under the root, so nothing has to be descended
// through; the two-key path makes the functions pass an intermediate object first.
const KeyPath kCursor = {"mcpServers"};
const KeyPath kZCode = {"mcp", "servers"};

// Returns the reason of an expected parse failure. It reports an unexpected success with
// ADD_FAILURE rather than a fatal assertion, because GoogleTest's fatal assertions only work in
// functions that return void.
std::string failureReason(std::string_view bytes, const KeyPath& path) {
  auto result = ConfigMerge::parseObject(bytes, path);
  if (auto* failure = std::get_if<ParseFailure>(&result)) return failure->reason();
  ADD_FAILURE() << "expected a parse failure for " << bytes;
  return {};
}

TEST(ConfigMergeParseTest, AnObjectIsReturned) {
  auto result =
      ConfigMerge::parseObject(R"({"mcpServers": {"a": {"command": "npx"}}, "n": 1})", kCursor);
  ASSERT_TRUE(std::holds_alternative<AnyCodable>(result));
  EXPECT_EQ(std::get<AnyCodable>(result)["mcpServers"]["a"]["command"], "npx");
}

TEST(ConfigMergeParseTest, TopLevelThatIsNotAnObject) {
  EXPECT_EQ(failureReason("[1, 2]", kCursor),
            "it's valid JSON but its top level is an array, not an object \u2014 Varno expects "
            "an object like { \"mcpServers\": { \u2026 } }");
  const struct {
    const char* bytes;
    const char* typeName;
  } scalars[] = {
      {"\"text\"", "a string"}, {"null", "null"},     {"true", "a boolean"},
      {"42", "a number"},       {"-0.5", "a number"},
  };
  // The path given to parseObject shapes the hint in the message: the two keys of kZCode appear
  // joined as mcp.servers, where the array case above shows mcpServers.
  for (const auto& scalar : scalars) {
    EXPECT_EQ(failureReason(scalar.bytes, kZCode),
              std::string("it's valid JSON but its top level is ") + scalar.typeName +
                  ", not an object \u2014 Varno expects an object like { \"mcp.servers\": { "
                  "\u2026 } }");
  }
}

TEST(ConfigMergeParseTest, InvalidJsonCarriesTheParserDetail) {
  // The inputs cover a cut-off object, no content, single quotes, text after a complete object and
  // a byte that is not valid UTF-8.
  for (const char* broken :
       {"{\"mcpServers\":", "", "{'a': 1}", "{\"a\": 1} trailing", "{\"a\": \"\xff\"}"}) {
    const auto reason = failureReason(broken, kCursor);
    // rfind with position 0 matches only at the start, so this is a prefix test. With the checks
    // on the last character and on the length, it proves that some detail stands between the
    // brackets without fixing the parser's own wording.
    EXPECT_EQ(reason.rfind("it isn't valid JSON (", 0), 0u) << reason;
    EXPECT_EQ(reason.back(), ')') << reason;
    EXPECT_GT(reason.size(), std::string("it isn't valid JSON ()").size()) << reason;
    // The JSON library starts its messages with an exception tag in square brackets; the
    // user-facing reason must not carry it.
    EXPECT_EQ(reason.find("[json.exception"), std::string::npos) << reason;
  }
  EXPECT_EQ(ParseFailure("x"), ParseFailure("x"));
  EXPECT_STREQ(ParseFailure("why").what(), "why");
}

TEST(ConfigMergeBlankTest, WhatCountsAsBlank) {
  const struct {
    // A std::string rather than a C string, because one case is a single NUL byte, which a C
    // string would cut down to nothing.
    std::string bytes;
    bool blank;
  } cases[] = {
      {"", true},
      {"\n\n", true},
      {" \t\r\n", true},
      {"\xEF\xBB\xBF   ", true},                   // byte-order mark and spaces
      {"  \xEF\xBB\xBF", true},                    // mark at the end
      {"\xEF\xBB\xBF\xEF\xBB\xBF\n", true},        // marks at the start
      {"\xC2\xA0\xE2\x80\xA8\xE3\x80\x80", true},  // no-break, line separator, ideographic
      {" \xEF\xBB\xBF ", false},                   // mark between white space
      {"{}", false},
      {"\xFF\xFE", false},  // not UTF-8
      {std::string("\0", 1), false},
      {"\xE2\x80\x8B", false},  // zero-width space is no white space
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConfigMerge::isBlank(c.bytes), c.blank) << ::testing::PrintToString(c.bytes);
  }
}

// A path yields a result only if every step but the last leads through an object and the last one
// is an object as well. Everything else gives nullopt rather than an error.
TEST(ConfigMergeNestedTest, FindsOnlyAnObjectAtTheEndOfThePath) {
  const auto root = parseJson(R"({"mcp": {"servers": {"a": {}}}, "list": {"servers": []},
                                  "mcpServers": {"b": {}}, "s": "x"})");
  EXPECT_EQ(ConfigMerge::nestedServers(root, kZCode), parseJson(R"({"a": {}})"));
  EXPECT_EQ(ConfigMerge::nestedServers(root, kCursor), parseJson(R"({"b": {}})"));
  // Here the way exists but ends in an array; in the next line the way itself is blocked by a
  // string.
  EXPECT_EQ(ConfigMerge::nestedServers(root, {"list", "servers"}), std::nullopt);
  EXPECT_EQ(ConfigMerge::nestedServers(root, {"s", "servers"}), std::nullopt);
  EXPECT_EQ(ConfigMerge::nestedServers(root, {"missing"}), std::nullopt);
  // An empty path does not stand for the root object.
  EXPECT_EQ(ConfigMerge::nestedServers(root, {}), std::nullopt);
  EXPECT_EQ(ConfigMerge::nestedServers(parseJson(R"({"mcp": {"servers": []}})"), kZCode),
            std::nullopt);
}

// setLeaf needs the parent of the last key to be an object already, but the last key may be
// missing or hold anything. With the path mcp, servers an empty mcp object gains servers, while a
// root without mcp, or with mcp set to 1, stays as it was and no error is raised.
TEST(ConfigMergeSetLeafTest, StoresOnlyWhereTheWayExists) {
  // The escaped slash is plain JSON spelling for a slash, so the stored command is /r.
  const auto value = parseJson(R"({"varno": {"command": "\/r"}})");
  const struct {
    const char* root;
    KeyPath path;
    const char* expected;
  } cases[] = {
      {R"({"mcp": 1})", kZCode, R"({"mcp": 1})"},
      {R"({})", kZCode, R"({})"},
      {R"({"x": 1})", {}, R"({"x": 1})"},
      {R"({"mcp": {"servers": {"old": {}}, "k": 2}})", kZCode,
       R"({"mcp": {"servers": {"varno": {"command": "\/r"}}, "k": 2}})"},
      {R"({"mcp": {}})", kZCode, R"({"mcp": {"servers": {"varno": {"command": "\/r"}}}})"},
      {R"({"mcpServers": [1], "other": true})", kCursor,
       R"({"mcpServers": {"varno": {"command": "\/r"}}, "other": true})"},
  };
  for (const auto& c : cases) {
    auto root = parseJson(c.root);
    ConfigMerge::setLeaf(root, c.path, value);
    EXPECT_EQ(root, parseJson(c.expected)) << c.root;
  }
}

// Missing objects on the way are created and their siblings are kept. The leaf is replaced as a
// whole, not merged: in the last case the server a is gone afterwards, so a caller who wants to
// keep existing servers has to include them in the value.
TEST(ConfigMergeSetNestedLeafTest, CreatesTheWayAndReplacesTheLeaf) {
  const auto value = parseJson(R"({"varno": {}})");
  const struct {
    const char* root;
    KeyPath path;
    const char* expected;
  } cases[] = {
      {R"({})", kZCode, R"({"mcp": {"servers": {"varno": {}}}})"},
      {R"({"mcp": {"other": 1}})", kZCode, R"({"mcp": {"other": 1, "servers": {"varno": {}}}})"},
      {R"({"mcpServers": [1]})", kCursor, R"({"mcpServers": {"varno": {}}})"},
      {R"({"mcpServers": "x", "keep": [1, 2]})", kCursor,
       R"({"mcpServers": {"varno": {}}, "keep": [1, 2]})"},
      {R"({"mcp": {"servers": {"a": {}}}})", kZCode, R"({"mcp": {"servers": {"varno": {}}}})"},
  };
  for (const auto& c : cases) {
    auto root = parseJson(c.root);
    ConfigMerge::setNestedLeaf(root, c.path, value);
    EXPECT_EQ(root, parseJson(c.expected)) << c.root;
  }
}

// A key on the way that holds something other than an object stops the write, and null counts as
// such a value, not as a missing key. The message names the blocking key and the path from there
// on: for a, b, c with an array at b it speaks of b.c, not a.b.c.
TEST(ConfigMergeSetNestedLeafTest, RefusesToOverwriteAndLeavesTheObjectAsItWas) {
  const auto value = parseJson(R"({"varno": {}})");
  const struct {
    const char* root;
    KeyPath path;
    const char* reason;
  } cases[] = {
      {R"({"mcp": "x"})", kZCode,
       "the key \"mcp\" is a string, not an object, so Varno can't descend to \"mcp.servers\" "
       "without overwriting it"},
      {R"({"a": {"b": [1]}})",
       {"a", "b", "c"},
       "the key \"b\" is an array, not an object, so Varno can't descend to \"b.c\" without "
       "overwriting it"},
      {R"({"mcp": null})", kZCode,
       "the key \"mcp\" is null, not an object, so Varno can't descend to \"mcp.servers\" "
       "without overwriting it"},
      {R"({"mcp": false})", kZCode,
       "the key \"mcp\" is a boolean, not an object, so Varno can't descend to \"mcp.servers\" "
       "without overwriting it"},
      {R"({"mcp": 7})", kZCode,
       "the key \"mcp\" is a number, not an object, so Varno can't descend to \"mcp.servers\" "
       "without overwriting it"},
      {R"({"x": 1})", {}, "the servers path is empty \u2014 Varno can't wire without one"},
  };
  for (const auto& c : cases) {
    auto root = parseJson(c.root);
    try {
      ConfigMerge::setNestedLeaf(root, c.path, value);
      ADD_FAILURE() << "expected a failure for " << c.root;
    } catch (const ParseFailure& failure) {
      EXPECT_EQ(failure.reason(), c.reason);
    }
    // Checked after the throw, since callers go on holding the same object: a refused write must
    // leave no half-made change behind.
    EXPECT_EQ(root, parseJson(c.root)) << "unchanged: " << c.root;
  }
}

}  // namespace
}  // namespace varno
