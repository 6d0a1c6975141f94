#include <gtest/gtest.h>

#include <functional>

#include "QuorlMCPOps/Operations.hpp"
#include "RouterTestFixture.hpp"

namespace varno::testing {
namespace {

// Cached tools belong to the definition they were learned from: a later session never offers
// them for another definition under the same name, whichever road brought it in.
class RouterToolCache : public RouterTestFixture {
 protected:
  void harvest(const std::string& name) const {
    const auto results = Operations(storeManager()).harvest(name);
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0].ok) << results[0].error.value_or("");
  }

  void addNotes() const { addFakeServer("notes", {"--extra-tool", "shout"}); }

  // What a new session says of "notes": its line in list_servers and a search for its tool.
  struct Session {
    std::string listing;
    std::string search;
  };
  Session newSession() const {
    auto router = startRouter();
    Session seen{resultText(router->callTool("list_servers")),
                 resultText(router->callTool("search_tools", AnyCodable{{"query", "shout"}}))};
    EXPECT_EQ(router->finish(), 0);
    return seen;
  }
};

TEST_F(RouterToolCache, ToolsLearnedFromAnotherDefinitionAreNeverOffered) {
  ServerEntry other;
  other.command = "varno-no-such-program";
  struct Road {
    const char* name;
    std::function<void()> redefine;
  };
  const std::vector<Road> roads = {
      {"a remove and an add",
       [&] {
         storeManager().removeServer("notes");
         storeManager().addServer("notes", other);
       }},
      // Another program (or the user's editor) rewrites the entry: no writer of this store
      // was there to forget anything.
      {"the file changed by another program",
       [&] {
         storeManager().updateRouterConfig([&](RouterConfig& config) {
           config.mcpServers.at("notes") = other;
           return true;
         });
       }},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    storeManager().updateRouterConfig([](RouterConfig& config) {
      config.mcpServers.erase("notes");
      return true;
    });
    addNotes();
    harvest("notes");
    const Session before = newSession();
    ASSERT_NE(before.listing.find("- **notes** [AVAILABLE]"), std::string::npos) << before.listing;
    ASSERT_NE(before.search.find("`notes__shout`"), std::string::npos) << before.search;

    road.redefine();
    const Session after = newSession();
    EXPECT_EQ(after.listing.find("[AVAILABLE]"), std::string::npos) << after.listing;
    EXPECT_NE(after.listing.find("- **notes** [NEEDS_ACTIVATION]"), std::string::npos)
        << after.listing;
    EXPECT_EQ(after.search.find("notes__shout"), std::string::npos) << after.search;
  }
}

// The same definition again (restored, or put back by hand) finds its tools where they were;
// a cache from before digests were kept names no definition and is offered as it always was,
// until the server's tools are learned again.
TEST_F(RouterToolCache, TheSameDefinitionAndAnOlderCacheKeepTheirTools) {
  addNotes();
  harvest("notes");
  const ServerEntry notes = storeManager().readRouterConfig().mcpServers.at("notes");
  storeManager().updateRouterConfig([](RouterConfig& config) {
    config.mcpServers.at("notes").command = "varno-no-such-program";
    return true;
  });
  EXPECT_EQ(newSession().search.find("notes__shout"), std::string::npos);
  storeManager().updateRouterConfig([&](RouterConfig& config) {
    config.mcpServers.at("notes") = notes;
    return true;
  });
  EXPECT_NE(newSession().search.find("`notes__shout`"), std::string::npos);

  // Written as before digests: no definition named.
  storeManager().writeToolSchemas("notes", {ToolDefinition{"shout", "Shout", std::nullopt}});
  EXPECT_FALSE(storeManager().toolCacheDefinition("notes"));
  EXPECT_NE(newSession().search.find("`notes__shout`"), std::string::npos);
  // Learned again: bound to the definition from then on.
  harvest("notes");
  EXPECT_TRUE(storeManager().toolCacheFits(storeManager().resolveServer("notes").value()));
  EXPECT_TRUE(storeManager().toolCacheDefinition("notes"));
}

}  // namespace
}  // namespace varno::testing
