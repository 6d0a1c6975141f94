// What the store works out once per configuration or per file, and keeps (the variables withheld
// from each child, each server's definition digest, the definition its cached tools were learned
// from), follows every change at once in a process that keeps asking, as the application and a
// router do: a rename over the file, an edit in place of the same size in the same second.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "QuorlMCPStore/Records/ServerDefinitionDigest.hpp"
#include "StoreTestFixture.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

class StoreWorkedOut : public testing::StoreTest {
 protected:
  void writeInPlace(const fs::path& file, const std::string& text) const {
    std::ofstream(file, std::ios::trunc) << text;
  }
};

TEST_F(StoreWorkedOut, TheVariablesWithheldFromAChildFollowEveryChangeOfTheConfiguration) {
  const auto config = [](const std::string& aPasses, const std::string& bReads) {
    return R"({"mcpServers": {"a": {"command": "x", "envVars": [)" + aPasses +
           R"(]}, "b": {"command": "x", "env": {"T": "${env:)" + bReads + R"(}"}}}})";
  };
  writeConfigText(config(R"("A_PASS")", "B_TOKEN"));
  ASSERT_EQ(store_.variablesWithheldFrom("a"), std::set<std::string>{"B_TOKEN"});
  ASSERT_EQ(store_.variablesWithheldFrom("b"), std::set<std::string>{"A_PASS"});

  struct Change {
    const char* what;
    std::string text;
    bool inPlace;
    std::set<std::string> fromA;
    std::set<std::string> fromB;
  };
  const Change changes[] = {
      {"b reads another variable",
       config(R"("A_PASS")", "B_OTHER"),
       false,
       {"B_OTHER"},
       {"A_PASS"}},
      // Same size, same file, within the same second: no stamp but the contents tells.
      {"edited in place", config(R"("A_PASS")", "B_OTHEX"), true, {"B_OTHEX"}, {"A_PASS"}},
      {"a passes b's too", config(R"("A_PASS", "B_OTHEX")", "B_OTHEX"), false, {}, {"A_PASS"}},
      {"a passes nothing", config("", "B_OTHEX"), false, {"B_OTHEX"}, {}},
      {"b gone", R"({"mcpServers": {"a": {"command": "x"}}})", false, {}, {}},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    if (change.inPlace) {
      writeInPlace(store_.routerConfigURL(), change.text);
    } else {
      writeConfigText(change.text);
    }
    EXPECT_EQ(store_.variablesWithheldFrom("a"), change.fromA);
    EXPECT_EQ(store_.variablesWithheldFrom("b"), change.fromB);
    // Another handle on the same store in this process sees the same.
    EXPECT_EQ(StoreManager(root()).variablesWithheldFrom("a"), change.fromA);
  }
}

TEST_F(StoreWorkedOut, ACachedServersToolsFitTheDefinitionTheirFileNamesAfterEveryChange) {
  const std::string x = R"({"mcpServers": {"a": {"command": "x"}}})";
  const std::string y = R"({"mcpServers": {"a": {"command": "y"}}})";
  writeConfigText(x);
  const std::string digestOfX = serverDefinitionDigest(*store_.resolveServer("a"));
  store_.writeToolSchemas("a", {ToolDefinition{"t", "The t tool", std::nullopt}}, digestOfX);
  const fs::path definition =
      root() / "mcp" / "schemas" / "a" / StoreManager::kToolCacheDefinitionFile;
  ASSERT_TRUE(fs::exists(definition));
  ASSERT_TRUE(store_.toolCacheFits(*store_.resolveServer("a")));

  std::string otherDigest = digestOfX;
  otherDigest[0] = otherDigest[0] == '0' ? '1' : '0';
  struct Change {
    const char* what;
    std::function<void()> make;
    bool fits;
  };
  const Change changes[] = {
      {"its file names another definition, edited in place",
       [&] { writeInPlace(definition, otherDigest + "\n"); }, false},
      {"its file names it again", [&] { writeInPlace(definition, digestOfX + "\n"); }, true},
      {"the entry is redefined", [&] { writeConfigText(y); }, false},
      {"the entry is defined as before", [&] { writeConfigText(x); }, true},
      {"its file cannot be read (a folder)",
       [&] {
         fs::remove(definition);
         fs::create_directory(definition);
       },
       false},
      {"its file is gone", [&] { fs::remove(definition); }, true},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    change.make();
    EXPECT_EQ(store_.toolCacheFits(*store_.resolveServer("a")), change.fits);
    EXPECT_EQ(store_.listIndexableTools().size(), change.fits ? 1u : 0u);
  }
}

}  // namespace
}  // namespace varno
