/*
 * Drives the command island's model over real managers in a temporary home and checks what it
 * offers in each app section: prompts, controls, menus, sync dots and the savings readout. The
 * fixture stands in for the surroundings through callbacks that supply tallies, answer folder
 * requests and count refresh posts. Tests change the app section, the files or the fixture's
 * fields and then ask the same island again, so they also prove that it reads current state
 * instead of a snapshot. Changes to files show up after a load, and work queued on the dispatcher
 * is run by hand.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "Island/ShellManagersFixture.hpp"
#include "ViewModels/Island/CommandIslandModel.hpp"

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace varno {
namespace {

using ControlKind = CommandIslandModel::ControlKind;
using MenuItem = CommandIslandModel::MenuItem;

class CommandIslandModelTest : public testing::ShellManagersTest {
 protected:
  // The braces fill Sources by position, and neighbours share types: swapping the two host names
  // would still compile and only show in the source picker's help. The callbacks capture the
  // fixture, so a tally or answer set after the island is built still reaches it.
  CommandIslandModel::Sources sources() {
    return {servers_,
            skills_,
            rules_,
            trash_,
            [this] { return skillsTally_; },
            [this] { return rulesTally_; },
            [this](const FolderRequest& request) {
              // The request is recorded before the answer is given, so a cancelled one counts too.
              requests_.push_back(request);
              return answer_;
            },
            [this] { ++refreshPosts_; },
            "registry.example",
            "skills.example"};
  }

  static std::vector<ControlKind> kinds(const std::vector<CommandIslandModel::Control>& controls) {
    std::vector<ControlKind> result;
    for (const auto& control : controls) result.push_back(control.kind);
    return result;
  }

  // Returns a reference into controls_, which the next call overwrites. A test that keeps a
  // control across another call must copy it, as the ones with "const auto" do. Asking for a kind
  // the section does not show throws and so fails the test.
  const CommandIslandModel::Control& control(const CommandIslandModel& island, ControlKind kind) {
    controls_ = island.controls();
    for (const auto& control : controls_) {
      if (control.kind == kind) return control;
    }
    throw std::runtime_error("no such control");
  }

  // Works on the loaded list, so the rule library must be loaded first. An unknown filename gives
  // an empty ID.
  std::string ruleID(const std::string& filename) const {
    for (const auto& rule : rules_.rules()) {
      if (rule.filename == filename) return rule.id;
    }
    return {};
  }

  SyncTally skillsTally_;
  SyncTally rulesTally_;
  // No value stands for a folder dialog the user cancelled, which is the state each test starts
  // in.
  std::optional<fs::path> answer_;
  // Grows through a whole test, so expected sizes and indexes count from the test's start.
  std::vector<FolderRequest> requests_;
  int refreshPosts_ = 0;
  std::vector<CommandIslandModel::Control> controls_;
};

TEST_F(CommandIslandModelTest, EachSectionHasItsPromptAndControls) {
  CommandIslandModel island(app_, defaults_, sources());
  const std::vector<std::tuple<AppSection, std::string, std::vector<ControlKind>>> cases{
      {AppSection::servers, "Search tools…", {ControlKind::addServer, ControlKind::savingsReadout}},
      {AppSection::discover, "Search the MCP registry…", {ControlKind::sourcePicker}},
      {AppSection::skills, "Search skills…", {ControlKind::newSkill, ControlKind::skillsSync}},
      {AppSection::rules,
       "Search rules…",
       {ControlKind::deployMenu, ControlKind::rulesSync, ControlKind::exportRules}},
      {AppSection::vault, "Search secrets…", {ControlKind::addSecret}},
      {AppSection::activity, "Filter activity…", {ControlKind::refresh}},
      {AppSection::trash, "Search trash…", {ControlKind::emptyTrash}},
  };
  // One island serves all the sections, so prompt and controls must be worked out from the current
  // section on each call. The order of the kinds is checked as well.
  for (const auto& [section, prompt, expected] : cases) {
    app_.setCurrentSection(section);
    EXPECT_EQ(island.searchPrompt(), prompt) << title(section);
    EXPECT_EQ(kinds(island.controls()), expected) << title(section);
  }

  // Discover's field names what its tab searches, and follows the tab.
  app_.setCurrentSection(AppSection::discover);
  app_.setDiscoverSource(DiscoverSource::skills);
  EXPECT_EQ(island.searchPrompt(), "Search agent skills…");
  app_.setDiscoverSource(DiscoverSource::mcp);
  EXPECT_EQ(island.searchPrompt(), "Search the MCP registry…");
  // The picker's help names both hosts whichever tab is chosen; they come from the last two
  // entries of sources().
  app_.setDiscoverSource(DiscoverSource::skills);
  EXPECT_EQ(control(island, ControlKind::sourcePicker).help,
            "Browse MCP servers (registry.example) or agent skills (skills.example)");

  app_.setCurrentSection(AppSection::vault);
  EXPECT_EQ(control(island, ControlKind::addSecret),
            (CommandIslandModel::Control{ControlKind::addSecret, "Add Secret", "plus",
                                         "Store an API key or secret in the system keyring"}));
  app_.setCurrentSection(AppSection::rules);
  EXPECT_EQ(control(island, ControlKind::exportRules).title, "");
  EXPECT_EQ(control(island, ControlKind::exportRules).help,
            "Export some or all of your rules as files into a folder");
}

TEST_F(CommandIslandModelTest, SearchTextAndClearButtonFollowTheSection) {
  // No section is set here, so the first text goes to the section the app starts in. Finding "git"
  // again under servers below shows which one that is.
  CommandIslandModel island(app_, defaults_, sources());
  int changes = 0;
  island.addObserver([&] { ++changes; });
  EXPECT_FALSE(island.showsClearButton());
  island.setSearchText("git");
  EXPECT_TRUE(island.showsClearButton());
  // At least one notification is required; more than one for a single change is allowed.
  EXPECT_GE(changes, 1);
  // Each section keeps its own text.
  app_.setCurrentSection(AppSection::skills);
  EXPECT_FALSE(island.showsClearButton());
  app_.setCurrentSection(AppSection::servers);
  EXPECT_EQ(island.searchText(), "git");
  island.clearSearch();
  EXPECT_EQ(island.searchText(), "");
  EXPECT_FALSE(island.showsClearButton());
}

TEST_F(CommandIslandModelTest, ViewModeToggleGrowsInGridModeInEverySection) {
  CommandIslandModel island(app_, defaults_, sources());
  for (const auto section : allAppSections) {
    app_.setCurrentSection(section);
    // The mode is set after the section switch, so the check holds whether sections share a mode
    // or keep their own. Ending on list means that each section's grid result comes from its own
    // call.
    island.setViewMode(ViewMode::grid);
    EXPECT_DOUBLE_EQ(island.viewModeToggleScale(), 1.03) << title(section);
    island.setViewMode(ViewMode::list);
    EXPECT_DOUBLE_EQ(island.viewModeToggleScale(), 1.0) << title(section);
  }
}

TEST_F(CommandIslandModelTest, NamespaceMenuShowsOnlyWithNamespacesAndKeepsAGoneChoice) {
  CommandIslandModel island(app_, defaults_, sources());
  serverConfig(R"("a": {"command": "a"})");
  EXPECT_THAT(kinds(island.controls()),
              ElementsAre(ControlKind::addServer, ControlKind::savingsReadout));

  // The file names "work" before "home", yet the menu lists "home" first, after the "All" entry
  // that lifts the filter.
  serverConfig(R"("a": {"command": "a"}, "b": {"command": "b"})",
               R"({"work": {"servers": ["a"]}, "home": {"servers": ["b"]}})");
  EXPECT_THAT(
      kinds(island.controls()),
      ElementsAre(ControlKind::namespaceMenu, ControlKind::addServer, ControlKind::savingsReadout));
  EXPECT_EQ(control(island, ControlKind::namespaceMenu).title, "All");
  EXPECT_THAT(island.namespaceItems(),
              ElementsAre(MenuItem{"All", "", true}, MenuItem{"home", "home", false},
                          MenuItem{"work", "work", false}));

  int changes = 0;
  island.addObserver([&] { ++changes; });
  island.selectNamespace("work");
  // The choice goes into the settings store under this key, which is also where the savings
  // readout finds its namespace.
  EXPECT_EQ(storage_.string("SelectedNamespace"), "work");
  EXPECT_GE(changes, 1);
  EXPECT_EQ(island.namespaceMenuTitle(), "work");
  EXPECT_THAT(island.namespaceItems(),
              ElementsAre(MenuItem{"All", "", false}, MenuItem{"home", "home", false},
                          MenuItem{"work", "work", true}));

  // A stored name that no namespace has titles the menu, with nothing checked.
  island.selectNamespace("gone");
  // The name is accepted without a check against the configured namespaces. "All" stays unchecked
  // too, since a choice is still stored.
  EXPECT_EQ(island.namespaceMenuTitle(), "gone");
  for (const auto& item : island.namespaceItems()) EXPECT_FALSE(item.checked) << item.title;
}

TEST_F(CommandIslandModelTest, DeployMenuAndEmptyTrashFollowTheirLists) {
  CommandIslandModel island(app_, defaults_, sources());
  app_.setCurrentSection(AppSection::rules);
  EXPECT_FALSE(control(island, ControlKind::deployMenu).enabled);
  // The last two fields are checked and enabled. With no rules the entries stay listed but
  // disabled, as does the menu button.
  EXPECT_THAT(island.deployItems(), ElementsAre(MenuItem{"Deploy Selected Rule…", "", false, false},
                                                MenuItem{"Deploy All Rules…", "", false, false}));

  ruleLibrary({{"a.md", true}, {"b.md", false}});
  EXPECT_TRUE(control(island, ControlKind::deployMenu).enabled);
  // Having rules enables only "Deploy All"; the first entry also needs a selection. The inactive
  // b.md will do for that, so activation plays no part.
  EXPECT_THAT(island.deployItems(), ElementsAre(MenuItem{"Deploy Selected Rule…", "", false, false},
                                                MenuItem{"Deploy All Rules…", "", false, true}));
  app_.setSelectedRuleID(ruleID("b.md"));
  EXPECT_TRUE(island.deployItems().front().enabled);

  app_.setCurrentSection(AppSection::trash);
  // A copy, because the next control() call replaces the list it came from.
  const auto emptyTrash = control(island, ControlKind::emptyTrash);
  EXPECT_FALSE(emptyTrash.enabled);
  EXPECT_TRUE(emptyTrash.destructive);
  EXPECT_EQ(emptyTrash.help, "Permanently remove every item in the trash");
  trashItems(2);
  EXPECT_TRUE(control(island, ControlKind::emptyTrash).enabled);
  island.emptyTrash();
  // Queued work has to run before the trash list is read.
  dispatcher_.runPending();
  EXPECT_THAT(trash_.items(), IsEmpty());
  EXPECT_FALSE(control(island, ControlKind::emptyTrash).enabled);
}

TEST_F(CommandIslandModelTest, DeployingAsksForAFolderNamingThePicks) {
  ruleLibrary({{"a.md", true}, {"b.md", false}, {"x.md", true}});
  CommandIslandModel island(app_, defaults_, sources());
  const fs::path workspace = home_ / "proj";

  // Cancelled: nothing deployed.
  island.deployRules(true);
  ASSERT_EQ(requests_.size(), 1u);
  EXPECT_EQ(requests_[0].buttonTitle, "Deploy Here");
  // The count takes in the inactive b.md: all rules means the whole library, not just the active
  // ones.
  EXPECT_EQ(requests_[0].message, "Choose a workspace folder to deploy all 3 rules.");
  EXPECT_FALSE(fs::exists(workspace));

  // The folder does not exist yet, as checked above, so deploying has to create it.
  answer_ = workspace;
  island.deployRules(true);
  for (const auto* name : {"a.md", "b.md", "x.md"}) {
    EXPECT_EQ(testing::readText(workspace / name), std::string("text of ") + name);
  }

  // Without a selection, or with one that is gone, nothing is asked.
  island.deployRules(false);
  app_.setSelectedRuleID("gone");
  island.deployRules(false);
  // Still the cancelled request and the successful one: both calls without a usable selection
  // return before the folder is asked for.
  EXPECT_EQ(requests_.size(), 2u);

  app_.setSelectedRuleID(ruleID("x.md"));
  // Clears the earlier deployment. Otherwise a leftover a.md would hide whether only the selected
  // rule was written.
  fs::remove_all(workspace);
  island.deployRules(false);
  ASSERT_EQ(requests_.size(), 3u);
  EXPECT_EQ(requests_[2].message, "Choose a workspace folder to deploy \u201Cx.md\u201D.");
  EXPECT_TRUE(fs::exists(workspace / "x.md"));
  EXPECT_FALSE(fs::exists(workspace / "a.md"));

  // An empty library asks nothing.
  for (const auto* name : {"a.md", "b.md", "x.md"}) fs::remove(home_ / ".agent/rules" / name);
  // Deleting the files does not change the loaded list; the reload makes the library empty.
  rules_.loadRules();
  island.deployRules(true);
  EXPECT_EQ(requests_.size(), 3u);
}

TEST_F(CommandIslandModelTest, SyncBubblesSummariseTheCountedTargets) {
  CommandIslandModel island(app_, defaults_, sources());
  struct Case {
    SyncTally tally;
    StatusDot dot;
    std::string help;
  };
  // The second count decides first: anything above zero there gives orange, even with no client up
  // to date, as in {0, 1}. Only then does the first count choose between green and the secondary
  // dot.
  const std::vector<Case> cases{
      {{0, 0}, StatusDot::secondary, "not synced to any client yet"},
      {{2, 0}, StatusDot::green, "all synced clients are up to date"},
      {{2, 1}, StatusDot::orange, "synced clients have pending changes"},
      {{0, 1}, StatusDot::orange, "synced clients have pending changes"},
  };
  for (const auto& [tally, dot, help] : cases) {
    skillsTally_ = tally;
    rulesTally_ = tally;
    app_.setCurrentSection(AppSection::skills);
    // Copied because the rulesSync lookup below refills the list behind the reference.
    const auto skills = control(island, ControlKind::skillsSync);
    EXPECT_EQ(skills.help, "Sync skills to client apps \u2014 " + help);
    EXPECT_EQ(skills.dot, dot);
    EXPECT_EQ(skills.symbol, "arrow.triangle.2.circlepath");
    app_.setCurrentSection(AppSection::rules);
    const auto rules = control(island, ControlKind::rulesSync);
    EXPECT_EQ(rules.help, "Sync rules to client apps \u2014 " + help);
    EXPECT_EQ(rules.dot, dot);
  }
}

// Missing and unlinked clients add to neither count, so a list of only those reads as not synced.
// A single outdated client outweighs the synced ones. The last case traces the order of the
// fields: two synced and one out of sync give {2, 1}.
TEST(SkillTargetTally, OnlyLinkedClientsCount) {
  using S = SkillSyncStatus;
  EXPECT_EQ(islandSyncState(tallySkillTargets({S::clientMissing, S::notLinked})),
            IslandSyncState::notSynced);
  EXPECT_EQ(islandSyncState(tallySkillTargets({S::clientMissing, S::synced, S::notLinked})),
            IslandSyncState::upToDate);
  EXPECT_EQ(islandSyncState(tallySkillTargets({S::synced, S::outOfSync})),
            IslandSyncState::pendingChanges);
  EXPECT_EQ(tallySkillTargets({S::synced, S::outOfSync, S::synced}), (SyncTally{2, 1}));
}

TEST_F(CommandIslandModelTest, RefreshReloadsTheServersThenTellsTheActivityView) {
  CommandIslandModel island(app_, defaults_, sources());
  // Written without a load, so the server can only appear through the refresh. The dispatcher is
  // not run either: the list must be filled by the time refreshActivity() returns.
  testing::writeText(home_ / ".agent/router_config.json",
                     R"({"mcpServers": {"a": {"command": "a"}}})");
  island.refreshActivity();
  EXPECT_EQ(servers_.servers().size(), 1u);
  EXPECT_EQ(refreshPosts_, 1);

  // Each press adds a skill under the next free title; the first one, edited, stays as it is.
  fs::create_directories(home_ / ".agent/skills");
  island.createNewSkill();
  ASSERT_EQ(skills_.skills().size(), 1u);
  EXPECT_EQ(skills_.skills().front().title, "New Skill");
  const auto first = home_ / ".agent/skills/new-skill.md";
  ASSERT_TRUE(fs::exists(first));
  // The edit keeps the title, so "New Skill" is still taken and the next two presses must move on
  // to 2 and 3 without writing over this file.
  testing::writeText(first, "<!--\ntitle: New Skill\nactive: true\n-->\nMy own words");
  island.createNewSkill();
  island.createNewSkill();
  std::vector<std::string> titles;
  for (const auto& skill : skills_.skills()) titles.push_back(skill.title);
  // Sorted because the test is about which titles exist, not the order the manager lists them in.
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles, (std::vector<std::string>{"New Skill", "New Skill 2", "New Skill 3"}));
  EXPECT_EQ(testing::readText(first), "<!--\ntitle: New Skill\nactive: true\n-->\nMy own words");
}

TEST_F(CommandIslandModelTest, ServersReadoutFollowsTheStoredSettings) {
  CommandIslandModel island(app_, defaults_, sources());
  serverConfig(R"("a": {"command": "a"}, "b": {"command": "b"})",
               R"({"work": {"servers": ["a"]}})");
  const auto figures = [&] { return island.readout().figures; };
  // Estimates are taken from the manager, not written as numbers, so the test does not depend on
  // how they are worked out.
  const auto a = servers_.servers().at(0).estimatedTokens;
  const auto b = servers_.servers().at(1).estimatedTokens;
  // Figures holds exposed tokens, saved tokens and tool count. With nothing stored the base is
  // 250; both servers count as saved, and no tools are known here.
  EXPECT_EQ(figures(), (SavingsReadout::Figures{250, a + b, 0}));
  defaults_.setInteger("BaseTokenEstimate", 0);
  island.selectNamespace("work");
  // The stored zero replaces the base, and the namespace leaves only server a.
  EXPECT_EQ(figures(), (SavingsReadout::Figures{0, a, 0}));
  const auto readout = control(island, ControlKind::savingsReadout);
  EXPECT_EQ(readout.title, "~" + std::to_string(a));
  EXPECT_EQ(readout.symbol, "gauge.with.dots.needle.50percent");
}

}  // namespace
}  // namespace varno
