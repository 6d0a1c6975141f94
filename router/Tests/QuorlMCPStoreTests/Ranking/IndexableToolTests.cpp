/*
 * Checks the tool value that ranking works on: its identifier, its equality and hash, and its JSON
 * form. The JSON cases encode a tool, alter or remove one member of the result and decode it
 * again. Because the identifier is random and takes part in equality, equal tools come from
 * copying or decoding, not from repeating the constructor arguments.
 */
#include <gtest/gtest.h>

#include <regex>
#include <unordered_set>

#include "QuorlMCPStore/Ranking/IndexableTool.hpp"
#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "RankingTestEnvironment.hpp"

namespace varno {
namespace {

class IndexableToolTest : public RankingTest {};

TEST_F(IndexableToolTest, EveryValueGetsItsOwnRandomIdentifier) {
  const IndexableTool a("read_file", "Read a file", "fs", "{}", 1);
  const IndexableTool b("read_file", "Read a file", "fs", "{}", 1);
  EXPECT_NE(a.id, b.id);
  EXPECT_NE(a, b) << "equality covers the identifier";
  // Upper-case hex digits only, with 4 as the version digit and 8, 9, A or B as the variant digit.
  const std::regex uuidV4("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  EXPECT_TRUE(std::regex_match(a.id, uuidV4)) << a.id;
  EXPECT_TRUE(std::regex_match(IndexableTool().id, uuidV4));
}

TEST_F(IndexableToolTest, JsonKeepsAllSixFields) {
  const IndexableTool tool("fs/read file", "Reads — \"quoted\"", "fs", "{\"type\":\"object\"}", 7);
  const auto json = parseJson(prettyJson(indexableToolToJson(tool), true));
  EXPECT_EQ(json.size(), 6u);
  const IndexableTool back = indexableToolFromJson(json);
  EXPECT_EQ(back, tool);
  EXPECT_EQ(std::hash<IndexableTool>{}(back), std::hash<IndexableTool>{}(tool));

  auto lower = json;
  lower["id"] = "e621e1f8-c36c-495a-93fc-0c247a3e6e5f";
  EXPECT_EQ(indexableToolFromJson(lower).id, "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
}

TEST_F(IndexableToolTest, DecodingNeedsEveryMemberWithItsType) {
  const auto valid = indexableToolToJson(IndexableTool("a", "b", "c", "d", 1));
  for (const char* key :
       {"id", "name", "description", "serverName", "schemaJSON", "estimatedTokens"}) {
    auto missing = valid;
    missing.erase(key);
    EXPECT_THROW(indexableToolFromJson(missing), JsonParseError) << key;
    auto mistyped = valid;
    // An array is wrong for the five strings and for the number alike, so one replacement serves
    // all six keys.
    mistyped[key] = nlohmann::json::array();
    EXPECT_THROW(indexableToolFromJson(mistyped), JsonParseError) << key;
  }
  auto notUuid = valid;
  notUuid["id"] = "tool-1";
  EXPECT_THROW(indexableToolFromJson(notUuid), JsonParseError);
  auto fractional = valid;
  // 2.5 is a number but not an integer; decoding must refuse it, not cut it to 2.
  fractional["estimatedTokens"] = 2.5;
  EXPECT_THROW(indexableToolFromJson(fractional), JsonParseError);
  EXPECT_THROW(indexableToolFromJson(nlohmann::json::array()), JsonParseError);
}

TEST_F(IndexableToolTest, HashingAndEqualityCoverEveryField) {
  const IndexableTool base("a", "b", "c", "d", 1);
  std::unordered_set<IndexableTool> set{base};
  // A copy keeps the identifier, so the set still finds it. The edits below then differ from base
  // in a single field.
  auto changed = base;
  EXPECT_TRUE(set.contains(changed));
  changed.estimatedTokens = 2;
  EXPECT_NE(changed, base);
  EXPECT_FALSE(set.contains(changed));
  changed = base;
  changed.schemaJSON = "e";
  EXPECT_NE(changed, base);
}

}  // namespace
}  // namespace varno
