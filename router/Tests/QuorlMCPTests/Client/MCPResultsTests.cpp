/*
 * Pins the JSON form of the tool-list and tool-call results in both directions: written results
 * are compared as compact text, and parsed text must either decode or be refused with
 * MCPResultDecodeError.
 */
#include <gtest/gtest.h>

#include "QuorlMCP/Client/MCPCallToolResult.hpp"
#include "QuorlMCP/Client/MCPListToolsResult.hpp"
#include "QuorlMCP/Client/MCPResultDecodeError.hpp"
#include "QuorlMCPStore/Json/JsonWriter.hpp"

namespace varno {
namespace {

TEST(MCPResults, AbsentMembersAreLeftOutWhenWritten) {
  MCPListToolsResult list{{MCPTool{"a", std::nullopt, std::nullopt},
                           MCPTool{"b", "does b", AnyCodable({{"type", "object"}})}}};
  // The comparison is on exact text, so key order counts: "description", "inputSchema", "name",
  // not the order of the initialiser.
  EXPECT_EQ(compactJson(list.toJson()),
            R"({"tools":[{"name":"a"},{"description":"does b","inputSchema":{"type":"object"},)"
            R"("name":"b"}]})");
  EXPECT_EQ(compactJson(MCPCallToolResult{{AnyCodable("x")}, std::nullopt}.toJson()),
            R"({"content":["x"]})");
  // An isError of false is a present value and is written; only nullopt leaves the key out. Empty
  // content still gives [].
  EXPECT_EQ(compactJson(MCPCallToolResult{{}, false}.toJson()),
            R"({"content":[],"isError":false})");
}

TEST(MCPResults, ReadingAcceptsNullAsAbsentAndNormalisesNumbers) {
  const MCPCallToolResult result = MCPCallToolResult::fromJson(
      parseJson(R"({"content":[{"n":3.0}],"isError":null,"_meta":{}})"));
  EXPECT_FALSE(result.isError.has_value());
  // 3.0 in the text must end up as the integer 3, not a float.
  EXPECT_TRUE(result.content[0]["n"].is_number_integer());
}

TEST(MCPResults, ReadingRejectsTheWrongShape) {
  const char* badLists[] = {R"([])", R"({})", R"({"tools":{}})", R"({"tools":[{"name":1}]})",
                            R"({"tools":[{"name":"a","description":7}]})"};
  for (const char* text : badLists) {
    EXPECT_THROW(MCPListToolsResult::fromJson(parseJson(text)), MCPResultDecodeError) << text;
  }
  // Null stands for absent only where a member is optional: content is required, so null fails
  // like a missing key.
  const char* badCalls[] = {R"({})", R"({"content":null})", R"({"content":"x"})",
                            R"({"content":[],"isError":"yes"})"};
  for (const char* text : badCalls) {
    EXPECT_THROW(MCPCallToolResult::fromJson(parseJson(text)), MCPResultDecodeError) << text;
  }
}

}  // namespace
}  // namespace varno
