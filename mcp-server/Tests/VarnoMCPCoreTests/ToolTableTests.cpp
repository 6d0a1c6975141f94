#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "VarnoMCPCore/ToolTable.hpp"
#include "VarnoTestSupport/OtherPlatformWords.hpp"

namespace varno::testing {
namespace {

// What an agent reads of a tool: its description and those of its properties.
std::string readableText(const ClientTool& tool) {
  std::string text = tool.description.value_or("");
  for (const auto& [property, body] : (*tool.inputSchema)["properties"].items()) {
    text += "\n" + body.value("description", std::string());
  }
  return text;
}

// Each build's descriptions speak of this platform, and name only tools that build lists: the
// management build has no varno_server_remove to undo an add with.
TEST(VarnoMCPToolTable, DescriptionsNameOnlyWhatTheBuildHas) {
  for (const MCPTier tier : {MCPTier::developer, MCPTier::management}) {
    std::set<std::string> listed;
    for (const ClientTool& tool : tools(tier)) listed.insert(tool.name);
    const std::regex toolName("varno_[a-z_]+");
    for (const ClientTool& tool : tools(tier)) {
      const std::string text = readableText(tool);
      EXPECT_EQ(otherPlatformWordsIn(text), std::vector<std::string>{}) << tool.name;
      for (auto match = std::sregex_iterator(text.begin(), text.end(), toolName);
           match != std::sregex_iterator(); ++match) {
        EXPECT_TRUE(listed.contains(match->str()))
            << tool.name << " names " << match->str() << ", which this build does not list";
      }
    }
  }
  const auto addDescription = [](MCPTier tier) {
    for (const ClientTool& tool : tools(tier)) {
      if (tool.name == "varno_server_add") return tool.description.value_or("");
    }
    return std::string();
  };
  EXPECT_TRUE(addDescription(MCPTier::developer)
                  .ends_with("Undo an add with varno_server_toggle off / varno_server_remove."));
  EXPECT_TRUE(
      addDescription(MCPTier::management).ends_with("Undo an add with varno_server_toggle off."));
}

}  // namespace
}  // namespace varno::testing
