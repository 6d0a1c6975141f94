/*
 * Pins what the server list shows and does: narrowing by namespace, the selection, tool counts,
 * ranked search, the row menu and the refreshing of the catalog. The fixture loads three servers
 * and one namespace, then builds the model over the manager, the user defaults and the app model
 * that holds the selection. A change in the files takes effect after load, whereas a newly stored
 * namespace counts from the next question to the model. Requests to refresh the catalog end up in
 * a record that the tests read.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "Servers/ServersScreenFixture.hpp"
#include "ViewModels/Servers/ServersListModel.hpp"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace varno::testing {
namespace {

class ServersListModelTest : public ServersScreenTest {
 protected:
  // The base set-up comes first because it makes the manager and the app model that the list model
  // is built on. The config is loaded before the model exists, so this first load asks for no
  // refresh.
  void SetUp() override {
    ServersScreenTest::SetUp();
    writeConfig(R"({"mcpServers": {
      "alpha": {"command": "a"}, "beta": {"command": "b", "exposure": "direct"},
      "gamma": {"command": "c", "disabled": true}},
      "namespaces": {"work": {"servers": ["beta"]}}})");
    load();
    model_ = std::make_unique<ServersListModel>(
        *manager_, defaults_, *app_, [this](const std::vector<MCPServer>& servers, bool complete) {
          // Only the names are kept, since ids change with each load and could not be compared
          // across loads.
          std::vector<std::string> names;
          for (const auto& server : servers) names.push_back(server.name);
          refreshes_.push_back(names);
          lastComplete_ = complete;
        });
  }

  std::vector<std::string> visibleNames() const {
    std::vector<std::string> names;
    for (const auto& server : model_->visibleServers()) names.push_back(server.name);
    return names;
  }

  // One entry per refresh, in order, each with the names passed at that moment.
  std::vector<std::vector<std::string>> refreshes_;
  bool lastComplete_ = false;
  // Declared last and so destroyed first: its callback writes to the two members above, and it
  // works on the manager and app model of the base class.
  std::unique_ptr<ServersListModel> model_;
};

TEST_F(ServersListModelTest, TheStoredNamespaceNarrowsTheListUnlessItIsUnknown) {
  // Namespaces may name servers that are gone.
  writeConfig(R"({"mcpServers": {"alpha": {"command": "a"}, "beta": {"command": "b"},
      "gamma": {"command": "c"}},
      "namespaces": {"work": {"servers": ["beta", "ghost"]}, "gone": {"servers": ["ghost"]}}})");
  load();
  // A namespace that does not exist leaves the list whole, while "gone" exists but names only a
  // missing server and so shows nothing. "work" shows beta and skips the ghost.
  const struct {
    const char* stored;
    std::vector<std::string> expected;
  } cases[] = {
      {"", {"alpha", "beta", "gamma"}},
      {"work", {"beta"}},
      {"nowhere", {"alpha", "beta", "gamma"}},
      {"gone", {}},
  };
  for (const auto& c : cases) {
    // Storing the name is enough: the same model answers with the new list without a load.
    defaults_.setString("SelectedNamespace", c.stored);
    EXPECT_EQ(visibleNames(), c.expected) << c.stored;
  }
}

// A namespace that leaves servers out says so, with a way back to all of them; a selected server
// it hides is deselected, so the inspector never shows what the list hides.
TEST_F(ServersListModelTest, ANamespaceSaysWhatItHidesAndDropsAHiddenSelection) {
  // The fixture has three servers and "work" names one of them, so 3 - 1 = 2 are hidden.
  const struct {
    const char* stored;
    std::optional<std::string> line;
  } cases[] = {
      {"", std::nullopt},
      {"work", "2 servers hidden by the namespace \u201cwork\u201d"},
      {"nowhere", std::nullopt},
  };
  for (const auto& c : cases) {
    defaults_.setString("SelectedNamespace", c.stored);
    EXPECT_EQ(model_->hiddenByNamespaceText(), c.line) << c.stored;
  }
  // With gamma gone only alpha is hidden, which brings out the singular wording.
  writeConfig(R"({"mcpServers": {"alpha": {"command": "a"}, "beta": {"command": "b"}},
      "namespaces": {"work": {"servers": ["beta"]}}})");
  load();
  defaults_.setString("SelectedNamespace", "work");
  EXPECT_EQ(model_->hiddenByNamespaceText(), "1 server hidden by the namespace \u201cwork\u201d");

  // The selection is tried both ways: beta is in the namespace and stays selected, alpha is not
  // and is dropped.
  app_->setSelectedServerID(server("beta").id);
  model_->dropHiddenSelection();
  EXPECT_EQ(app_->selectedServerID(), server("beta").id);
  app_->setSelectedServerID(server("alpha").id);
  model_->dropHiddenSelection();
  EXPECT_EQ(app_->selectedServerID(), std::nullopt);

  // Going back to all servers changes the stored choice itself, so other readers of the defaults
  // see it too.
  model_->showAllNamespaces();
  EXPECT_EQ(defaults_.string("SelectedNamespace"), "");
  EXPECT_EQ(model_->hiddenByNamespaceText(), std::nullopt);
  EXPECT_THAT(visibleNames(), ElementsAre("alpha", "beta"));
}

TEST_F(ServersListModelTest, ToolCountsOnlyCoverServersActiveAtTheLastLoad) {
  writeTool("alpha", "read_file");
  writeTool("alpha", "write_file");
  writeTool("gamma", "hidden");
  // Counts are taken from the tools read at a load, so the schemas just written need this call.
  load();
  EXPECT_EQ(model_->toolCount(server("alpha")), 2);
  // The tool of gamma is in the cache but the server is disabled, so it counts for nothing. For
  // beta the zero has another reason: it is active but has no cached tool.
  EXPECT_EQ(model_->toolCount(server("gamma")), 0);
  EXPECT_EQ(model_->toolCount(server("beta")), 0);
}

TEST_F(ServersListModelTest, OnlyTextBeyondSpacesAndTabsSearches) {
  EXPECT_FALSE(ServersListModel::isSearching(""));
  EXPECT_FALSE(ServersListModel::isSearching("  \t "));
  EXPECT_TRUE(ServersListModel::isSearching(" git "));
  // Trimming serves only to decide whether there is a search; the quoted text keeps the spaces as
  // typed.
  EXPECT_EQ(ServersListModel::quotedSearch(" git "), "\u201c git \u201d");
}

TEST_F(ServersListModelTest, PercentagesRoundHalvesAwayFromZero) {
  // 0.125 gives exactly 12.5, a true half, and must become 13 where rounding to even would give
  // 12. 0.994 gives 99.4 and goes down to 99.
  for (const auto& [confidence, text] : std::vector<std::pair<double, std::string>>{
           {0.125, "13%"}, {0.994, "99%"}, {0.05, "5%"}, {0.0, "0%"}, {1.0, "100%"}}) {
    EXPECT_EQ(ServersListModel::percentText(confidence), text) << confidence;
  }
}

TEST_F(ServersListModelTest, RankedSearchUsesEveryCachedToolAndTheCurrentList) {
  // Ten tools here and one of beta make eleven, more than the eight that a search without usable
  // words may return.
  for (int i = 0; i < 10; ++i) writeTool("alpha", "tool_" + std::to_string(i), "does things");
  writeTool("beta", "read_file", "Read a file from disk");
  defaults_.setString("SelectedNamespace", "work");  // the search ignores the namespace
  load();

  // Stop words and single letters give the index nothing: the first eight tools, at 5%.
  const auto head = model_->rankedResults("the a of");
  ASSERT_EQ(head.size(), 8u);
  for (std::size_t i = 0; i < head.size(); ++i) {
    // These results keep the order of allTools, since there is no score to rank them by.
    EXPECT_EQ(head[i].name, manager_->allTools()[i].name);
    EXPECT_EQ(head[i].confidence, "5%");
  }

  const auto hits = model_->rankedResults("read");
  ASSERT_FALSE(hits.empty());
  EXPECT_EQ(hits[0].name, "read_file");
  EXPECT_EQ(hits[0].serverName, "beta");

  // Words no tool shares, nor their synonyms, find nothing ("No matching tools.").
  EXPECT_THAT(model_->rankedResults("zyxwv qqqq"), IsEmpty());

  // The index is refilled at each search, so a new harvest shows at once.
  writeTool("alpha", "quantum_flux", "Quantum flux capacitor");
  // The search reads the tools the manager has published, so the new schema has to be loaded
  // first.
  load();
  const auto fresh = model_->rankedResults("quantum");
  ASSERT_FALSE(fresh.empty());
  // The tool belongs to alpha, which the selected namespace hides, so this also shows that search
  // looks past the namespace.
  EXPECT_EQ(fresh[0].name, "quantum_flux");
}

TEST_F(ServersListModelTest, TheMenuOffersTheOtherExposureAndRemoveClearsOnlyItsOwnSelection) {
  // The title names the exposure the server would get: beta is direct and is offered routed, alpha
  // has none stored, counts as routed and is offered direct.
  EXPECT_EQ(ServersListModel::menu(server("beta"))[1].title, "Make routed");
  EXPECT_EQ(ServersListModel::menu(server("alpha"))[1].title, "Make direct");
  EXPECT_TRUE(ServersListModel::menu(server("alpha"))[2].isDestructive);

  app_->setSelectedServerID(server("alpha").id);
  std::vector<AppModel::Selection> seenAtDelete;
  // Notes the selection at each notice from the manager, which shows whether it was cleared before
  // or after the removal was published.
  const auto token = manager_->addObserver([&] { seenAtDelete.push_back(app_->selectedServerID()); });
  model_->remove(server("beta"));
  EXPECT_EQ(app_->selectedServerID(), server("alpha").id);
  // Drops the notices caused by removing beta, so that the first entry left belongs to the removal
  // of alpha.
  seenAtDelete.clear();
  model_->remove(server("alpha"));
  // The observer refers to a local vector and must be gone before the test ends.
  manager_->removeObserver(token);
  EXPECT_EQ(app_->selectedServerID(), std::nullopt);
  ASSERT_FALSE(seenAtDelete.empty());
  // The list already saw no selection when it published the removal.
  EXPECT_EQ(seenAtDelete.front(), std::nullopt);
  EXPECT_EQ(names(), (std::vector<std::string>{"gamma"}));
}

TEST_F(ServersListModelTest, TheMenuTogglesExposureInTheFile) {
  model_->toggleExposure(server("alpha"));
  model_->toggleExposure(server("beta"));
  const auto config = parseJson(readFile(config_));
  EXPECT_EQ(config["mcpServers"]["alpha"]["exposure"], "direct");
  // Routed is what an entry without the key means, so switching back removes the key and writes no
  // "routed".
  EXPECT_FALSE(config["mcpServers"]["beta"].contains("exposure"));
}

TEST_F(ServersListModelTest, TheCatalogRefreshesWhenShownAndWhenTheNamesChange) {
  // Building the model over a loaded list asks for nothing; the first refresh comes with showing
  // the section.
  EXPECT_THAT(refreshes_, IsEmpty());
  model_->sectionShown();
  ASSERT_EQ(refreshes_.size(), 1u);
  EXPECT_THAT(refreshes_[0], ElementsAre("alpha", "beta", "gamma"));
  EXPECT_TRUE(lastComplete_);

  load();  // new ids, same names
  EXPECT_EQ(refreshes_.size(), 1u);
  writeConfig(R"({"mcpServers": {"alpha": {"command": "a"}, "delta": {"command": "d"}}})");
  load();
  ASSERT_EQ(refreshes_.size(), 2u);
  EXPECT_THAT(refreshes_[1], ElementsAre("alpha", "delta"));

  // Once the section is hidden, even a load that changes the names, as the next one does, asks for
  // no refresh.
  model_->sectionHidden();
  writeConfig(R"({"mcpServers": {"alpha": {"command": "a"}}})");
  load();
  EXPECT_EQ(refreshes_.size(), 2u);
}

}  // namespace
}  // namespace varno::testing
