/*
 * Tests what the inspector shows for a section and its selection, and what its buttons do. Tests
 * write files or secrets, load the managers, set the selection on the app model and then ask the
 * routing for a route, which names an item or describes an empty state with a summary and perhaps
 * an action. Handing that route back performs the action or removes the item. The last test is
 * separate and checks how the column's width is bounded, opened and saved.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Managers/Rules/SystemRuleManager.hpp"
#include "Managers/Skills/AgentSkillManager.hpp"
#include "Managers/Vault/InMemorySecretStore.hpp"
#include "Managers/Vault/VaultFeature.hpp"
#include "Managers/Vault/VaultKeychain.hpp"
#include "Managers/Vault/VaultManager.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "Servers/ServerListFixture.hpp"
#include "ViewModels/Shell/InspectorColumnWidth.hpp"
#include "ViewModels/Shell/InspectorRouting.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

using RouteKind = InspectorRoute::Kind;
using RouteAction = InspectorRoute::Action;

// The routing over real managers of a temporary home: servers, skills and rules on disk, the
// vault over an in-memory keyring.
class InspectorRoutingTest : public testing::ServerListTest {
 protected:
  void SetUp() override {
    ServerListTest::SetUp();
    // The vault is switched on before the tests store secrets or load them.
    vaultDefaults_.setBoolean("VarnoVaultEnabled", true);
    skills_ = std::make_unique<AgentSkillManager>(home_, guard_);
    skills_->setTrash(&trash_);
    rules_ = std::make_unique<SystemRuleManager>(home_, guard_);
    rules_->setTrash(&trash_);
    app_ = std::make_unique<AppModel>(defaults_);
    // Made last, since it is given references to the app model and the managers, which must exist
    // by then and must outlive it.
    routing_ = std::make_unique<InspectorRouting>(
        *app_, InspectorRouting::Managers{*manager_, *skills_, *rules_, vault_, keychain_});
    routing_->addObserver([this] { ++changes_; });
  }

  // The routing goes first, while the managers and the app model it refers to are still there.
  void TearDown() override { routing_.reset(); }

  // Tests write behind the managers' backs, so nothing they wrote counts until this has run. It
  // also gives the servers new ids, so select a server after it and not before.
  void loadAll() {
    manager_->loadServers();
    skills_->loadSkills();
    rules_->loadRules();
    vault_.load();
  }

  // The stem becomes the file name and the title goes into the header, so a test can tell which of
  // the two the inspector shows.
  void writeSkill(const std::string& stem, const std::string& title, bool active) {
    writeFile(home_ / ".agent/skills" / (stem + ".md"),
              "---\nname: " + title + "\nactive: " + (active ? "true" : "false") + "\n---\nBody\n");
  }

  // The vault has defaults of its own, apart from those of the app model. Each member below takes
  // a reference to one above it, so the order must stay.
  InMemoryUserDefaults vaultDefaults_;
  InMemorySecretStore secretStore_;
  VaultFeature feature_{vaultDefaults_};
  VaultKeychain keychain_{secretStore_, feature_};
  VaultManager vault_{keychain_};
  std::unique_ptr<AgentSkillManager> skills_;
  std::unique_ptr<SystemRuleManager> rules_;
  std::unique_ptr<AppModel> app_;
  std::unique_ptr<InspectorRouting> routing_;
  int changes_ = 0;
};

TEST_F(InspectorRoutingTest, SummariesCountItemsAndActiveOnesWithTheRightNoun) {
  loadAll();
  EXPECT_EQ(routing_->serversSummary(), "0 servers · 0 active");
  EXPECT_EQ(routing_->skillsSummary(), "0 skills · 0 active");
  EXPECT_EQ(routing_->rulesSummary(), "0 rules");
  EXPECT_EQ(routing_->vaultSummary(), "0 secrets");

  // One item of each kind, to get the singular noun in every summary.
  writeConfig(R"({"mcpServers": {"a": {"command": "x"}}})");
  writeFile(home_ / ".agent/rules/only.md", "# Only\n");
  keychain_.set("TOKEN", "v", "", VaultKeychain::Sync::local);
  writeSkill("one", "One", true);
  loadAll();
  EXPECT_EQ(routing_->serversSummary(), "1 server · 1 active");
  EXPECT_EQ(routing_->skillsSummary(), "1 skill · 1 active");
  EXPECT_EQ(routing_->rulesSummary(), "1 rule");
  EXPECT_EQ(routing_->vaultSummary(), "1 secret");

  // The disabled server counts among the three but not among the two active ones. A server without
  // the key is active.
  writeConfig(R"({"mcpServers": {"a": {"command": "x"}, "b": {"command": "y"},
                  "c": {"command": "z", "disabled": true}}})");
  writeSkill("two", "Two", false);
  loadAll();
  EXPECT_EQ(routing_->serversSummary(), "3 servers · 2 active");
  EXPECT_EQ(routing_->skillsSummary(), "2 skills · 1 active");
}

TEST_F(InspectorRoutingTest, EachSectionRoutesToItsSelectionOrItsEmptyState) {
  writeConfig(R"({"mcpServers": {"alpha": {"command": "x"}}})");
  writeSkill("writer", "Writer", true);
  writeFile(home_ / ".agent/rules/style.md", "# Style\n");
  keychain_.set("TOKEN", "v", "", VaultKeychain::Sync::local);
  loadAll();

  struct Case {
    AppSection section;
    // Run inside the loop, after loading, so that it reads the ids the managers hold at that
    // moment.
    std::function<void()> select;
    RouteKind kind;
    std::string title;  // the item's name, or the empty state's headline
  };
  // For a section with both rows, the empty one comes first: a selection made by a row is not
  // undone before the next. Rules are titled by file name, skills and servers by their own names.
  const Case cases[] = {
      {AppSection::servers, [] {}, RouteKind::emptyState, "No Server Selected"},
      {AppSection::servers, [&] { app_->setSelectedServerID(manager_->servers()[0].id); },
       RouteKind::server, "alpha"},
      {AppSection::skills, [] {}, RouteKind::emptyState, "No Skill Selected"},
      {AppSection::skills, [&] { app_->setSelectedSkillID(skills_->skills()[0].id); },
       RouteKind::skill, "Writer"},
      {AppSection::rules, [] {}, RouteKind::emptyState, "No Rule Selected"},
      {AppSection::rules, [&] { app_->setSelectedRuleID(rules_->rules()[0].id); }, RouteKind::rule,
       "style.md"},
      {AppSection::vault, [] {}, RouteKind::emptyState, "No Secret Selected"},
      {AppSection::vault, [&] { app_->setSelectedSecretID("TOKEN"); }, RouteKind::secret, "TOKEN"},
      {AppSection::discover, [] {}, RouteKind::emptyState, "Discover Servers"},
      {AppSection::discover, [&] { app_->setSelectedRegistryServer("io.example/weather"); },
       RouteKind::registryServer, "io.example/weather"},
      {AppSection::activity, [] {}, RouteKind::emptyState, "Activity"},
      {AppSection::trash, [] {}, RouteKind::emptyState, "Trash"},
  };
  for (const auto& c : cases) {
    app_->setCurrentSection(c.section);
    c.select();
    const auto route = routing_->route();
    EXPECT_EQ(route.kind, c.kind) << c.title;
    EXPECT_EQ(route.title, c.title);
  }

  app_->setCurrentSection(AppSection::servers);
  app_->setSelectedServerID(std::nullopt);
  // Compares whole routes, so the empty item id, the symbol, the summary and the action are all
  // checked together.
  EXPECT_EQ(routing_->route(),
            (InspectorRoute{RouteKind::emptyState, "", "No Server Selected", "server.rack",
                            "1 server · 1 active", "Add Server", RouteAction::addServer}));
  app_->setCurrentSection(AppSection::vault);
  app_->setSelectedSecretID(std::nullopt);
  EXPECT_EQ(routing_->route(),
            (InspectorRoute{RouteKind::emptyState, "", "No Secret Selected", "key", "1 secret",
                            "Add Secret", RouteAction::addSecret}));
  app_->setCurrentSection(AppSection::rules);
  EXPECT_EQ(routing_->route().actionTitle, std::nullopt);
  app_->setCurrentSection(AppSection::trash);
  EXPECT_EQ(routing_->route().summary, "This section has no inspector.");
  app_->setCurrentSection(AppSection::discover);
  app_->setSelectedRegistryServer(std::nullopt);
  EXPECT_EQ(routing_->route().summary,
            "Browse the MCP registry and pick a server to see install details.");
  EXPECT_EQ(routing_->route().symbol, "square.stack.3d.up");
}

TEST_F(InspectorRoutingTest, AStaleSelectionShowsTheEmptyStateAndObserversHearOfIt) {
  writeConfig(R"({"mcpServers": {"alpha": {"command": "x"}}})");
  loadAll();
  app_->setSelectedServerID(manager_->servers()[0].id);
  ASSERT_EQ(routing_->route().kind, RouteKind::server);
  // Selecting the server has already notified, so the count starts again to hear the reload alone.
  changes_ = 0;
  // Every load gives the servers new ids: the old selection names nothing now.
  manager_->loadServers();
  EXPECT_GT(changes_, 0);
  EXPECT_EQ(routing_->route().kind, RouteKind::emptyState);
  EXPECT_EQ(routing_->route().title, "No Server Selected");
}

TEST_F(InspectorRoutingTest, TheDiscoverSourceFlipsTheInspectorAndKeepsBothSelections) {
  app_->setCurrentSection(AppSection::discover);
  app_->setSelectedRegistryServer("io.example/weather");
  app_->setDiscoverSource(DiscoverSource::skills);
  auto route = routing_->route();
  EXPECT_EQ(route.kind, RouteKind::emptyState);
  EXPECT_EQ(route.title, "Discover Skills");
  EXPECT_EQ(route.symbol, "lightbulb");
  EXPECT_EQ(route.actionTitle, std::nullopt);
  // Each discover source has its own selection. Picking a group here must not disturb the registry
  // server chosen above, which is shown again once the source goes back.
  app_->setSelectedSkillGroup("acme/skills");
  EXPECT_EQ(routing_->route().kind, RouteKind::skillGroup);
  EXPECT_EQ(routing_->route().itemID, "acme/skills");
  app_->setDiscoverSource(DiscoverSource::mcp);
  EXPECT_EQ(routing_->route().kind, RouteKind::registryServer);
  EXPECT_EQ(routing_->route().itemID, "io.example/weather");
  EXPECT_EQ(app_->selectedSkillGroup(), "acme/skills");
}

TEST_F(InspectorRoutingTest, NewSkillCreatesASkillEachPressAndSelectsNone) {
  loadAll();
  app_->setCurrentSection(AppSection::skills);
  const auto route = routing_->route();
  ASSERT_EQ(route.action, RouteAction::newSkill);
  EXPECT_EQ(route.actionTitle, "New Skill");
  // The route was taken while there were no skills and is used for all three presses; performing
  // it depends on the action it carries, not on its old summary.
  routing_->performAction(route);
  ASSERT_EQ(skills_->skills().size(), 1u);
  EXPECT_EQ(skills_->skills()[0].title, "New Skill");
  // The user writes into the new skill; the next press leaves it alone.
  const auto first = home_ / ".agent/skills/new-skill.md";
  // Words of the user's own in the file make an overwrite visible; the same text is read back
  // after two more presses.
  writeFile(first, "<!--\ntitle: New Skill\nactive: true\n-->\nMy own words");
  routing_->performAction(route);
  routing_->performAction(route);
  std::vector<std::string> titles;
  for (const auto& skill : skills_->skills()) titles.push_back(skill.title);
  // A taken title gets the next number, so three presses give three skills and no skill replaces
  // another.
  EXPECT_EQ(titles, (std::vector<std::string>{"New Skill", "New Skill 2", "New Skill 3"}));
  EXPECT_EQ(readFile(first), "<!--\ntitle: New Skill\nactive: true\n-->\nMy own words");
  // An empty trash shows that no skill was removed to make room for a new one.
  EXPECT_TRUE(trash_.skills.empty());
  EXPECT_EQ(app_->selectedSkillID(), std::nullopt);
  EXPECT_EQ(routing_->route().summary, "3 skills · 3 active");
}

TEST_F(InspectorRoutingTest, AddServerAndAddSecretRaiseTheirSheets) {
  loadAll();
  // The app model starts in the servers section, so this route carries the action that adds a
  // server.
  routing_->performAction(routing_->route());
  EXPECT_TRUE(routing_->showAddServer());
  EXPECT_FALSE(routing_->showAddSecret());
  app_->setCurrentSection(AppSection::vault);
  changes_ = 0;
  routing_->performAction(routing_->route());
  EXPECT_TRUE(routing_->showAddSecret());
  // Raising a sheet tells observers once. Raising the second does not lower the first, which is
  // closed by its own setter below.
  EXPECT_EQ(changes_, 1);
  routing_->setShowAddServer(false);
  EXPECT_FALSE(routing_->showAddServer());
}

TEST_F(InspectorRoutingTest, RemovalsClearTheSelectionBeforeTheyDelete) {
  writeConfig(R"({"mcpServers": {"alpha": {"command": "x"}}})");
  writeSkill("writer", "Writer", true);
  writeFile(home_ / ".agent/rules/style.md", "# Style\n");
  keychain_.set("TOKEN", "v", "", VaultKeychain::Sync::local);
  // The same name is stored in both forms, so that the removal at the end has two copies to
  // delete.
  keychain_.set("TOKEN", "w", "", VaultKeychain::Sync::synced);
  loadAll();

  // The selection is already gone when the manager publishes its shorter list.
  std::vector<bool> selectionClearedAtPublish;
  // Added after loading, so the first entry comes from the removal. Were the server deleted first,
  // observers would run while the selection still named a server that is gone.
  manager_->addObserver(
      [&] { selectionClearedAtPublish.push_back(!app_->selectedServerID().has_value()); });
  app_->setSelectedServerID(manager_->servers()[0].id);
  routing_->remove(routing_->route());
  EXPECT_TRUE(manager_->servers().empty());
  ASSERT_FALSE(selectionClearedAtPublish.empty());
  // The first publish is the one that matters, as a later one could find the selection cleared too
  // late.
  EXPECT_TRUE(selectionClearedAtPublish.front());
  // The removed server is in the trash under its name, so removal moves it there and does not just
  // drop it.
  ASSERT_EQ(trash_.servers.size(), 1u);
  EXPECT_EQ(trash_.servers[0].name, "alpha");

  app_->setCurrentSection(AppSection::skills);
  app_->setSelectedSkillID(skills_->skills()[0].id);
  routing_->remove(routing_->route());
  EXPECT_EQ(app_->selectedSkillID(), std::nullopt);
  EXPECT_TRUE(skills_->skills().empty());

  app_->setCurrentSection(AppSection::rules);
  app_->setSelectedRuleID(rules_->rules()[0].id);
  routing_->remove(routing_->route());
  EXPECT_EQ(app_->selectedRuleID(), std::nullopt);
  EXPECT_TRUE(rules_->rules().empty());

  // Both the local and the synced copy of the secret go.
  app_->setCurrentSection(AppSection::vault);
  app_->setSelectedSecretID("TOKEN");
  routing_->remove(routing_->route());
  EXPECT_EQ(app_->selectedSecretID(), std::nullopt);
  // The store is asked directly, because a list that is merely short could hide a copy left
  // behind.
  EXPECT_FALSE(secretStore_.exists("TOKEN", SecretForm::local));
  EXPECT_FALSE(secretStore_.exists("TOKEN", SecretForm::synced));
  EXPECT_TRUE(vault_.secrets().empty());
  EXPECT_EQ(routing_->route().title, "No Secret Selected");
}

TEST(InspectorColumnWidth, BoundsFollowTheDetailWidthAndTheSavedWidthIsClamped) {
  // The bound is the detail width less 360, held between 380 and 1000. So 700 gives 340, raised to
  // 380; 1000 gives 640; and 2000 gives 1640, lowered to 1000.
  const std::pair<double, double> bounds[] = {
      {700, 380}, {740, 380}, {1000, 640}, {1360, 1000}, {2000, 1000}};
  for (const auto& [detail, bound] : bounds) {
    EXPECT_EQ(InspectorColumnWidth::upperBound(detail), bound) << detail;
  }

  InMemoryUserDefaults defaults;
  InspectorColumnWidth width(defaults);
  EXPECT_EQ(width.requested(), 360);
  width.appear();
  EXPECT_EQ(width.requested(), 360) << "nothing saved";
  // A saved width is held between 300 and 1000 when the column appears: 2000 opens at 1000, 100 at
  // 300, and 450 is kept.
  const std::pair<double, double> saved[] = {{2000, 1000}, {100, 300}, {450, 450}};
  for (const auto& [stored, opened] : saved) {
    defaults.setNumber(InspectorColumnWidth::savedWidthKey, stored);
    // The saved number is read here, so a value written to defaults has no effect on the column
    // before this call.
    width.appear();
    EXPECT_EQ(width.requested(), opened) << stored;
  }
  // Saved 2000 opens at 1000, or at the bound of a narrow window.
  defaults.setNumber(InspectorColumnWidth::savedWidthKey, 2000);
  width.appear();
  EXPECT_EQ(width.effective(1800), 1000);
  // At 700 the window's bound is 380, which wins over the 1000 asked for.
  EXPECT_EQ(width.effective(700), 380);

  width.set(100, 1200);
  EXPECT_EQ(width.requested(), 300);
  // The second argument is the detail width: 1200 - 360 is 840, so 900 is cut to that. The 100
  // above was raised to the minimum of 300.
  width.set(900, 1200);
  EXPECT_EQ(width.requested(), 840);
  EXPECT_EQ(defaults.number(InspectorColumnWidth::savedWidthKey), 2000) << "saved on commit only";
  // Setting a width during a drag leaves the saved one at 2000; the commit at the end is what
  // writes 840.
  width.commit(840);
  EXPECT_EQ(defaults.number(InspectorColumnWidth::savedWidthKey), 840);
}

}  // namespace
}  // namespace varno
