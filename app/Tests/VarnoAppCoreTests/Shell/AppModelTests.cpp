/*
 * Checks the window's navigation state: section, search text, view mode, selections and the
 * inspector flag. A recorder collects the property named in each notice, so a test can compare the
 * exact sequence of news with the calls it made. The inspector flag is kept in defaults and
 * outlives a model; the other values pass from one model to another when the new one takes them
 * over.
 */
#include <gtest/gtest.h>

#include <vector>

#include "VarnoControlPlane/InMemoryUserDefaults.hpp"
#include "ViewModels/Shell/AppModel.hpp"

namespace varno {
namespace {

using Property = AppModel::Property;

// The callback captures this recorder and is not removed again, so the recorder must stay in place
// and no setter may run on the model after it is gone.
struct Recorder {
  explicit Recorder(AppModel& model) {
    model.addObserver([this](Property property) { seen.push_back(property); });
  }
  std::vector<Property> seen;
};

TEST(AppSection, TitlesSymbolsAndInspectorsInSidebarOrder) {
  struct Case {
    AppSection section;
    const char* title;
    const char* symbol;
    bool inspector;
  };
  const std::vector<Case> cases{
      {AppSection::servers, "Servers", "server.rack", true},
      {AppSection::discover, "Discover", "square.stack.3d.up", true},
      {AppSection::skills, "Skills", "lightbulb", true},
      {AppSection::rules, "Rules", "doc.text", true},
      {AppSection::vault, "Vault", "key.fill", true},
      {AppSection::activity, "Activity", "chart.bar.xaxis", false},
      {AppSection::trash, "Trash", "trash", false},
  };
  // Stops the test on a different length, so the loop below can't index past the end of the
  // section list.
  ASSERT_EQ(allAppSections.size(), cases.size());
  for (std::size_t index = 0; index < cases.size(); ++index) {
    const auto& expected = cases[index];
    EXPECT_EQ(allAppSections[index], expected.section);
    EXPECT_EQ(title(expected.section), expected.title);
    EXPECT_EQ(sidebarSymbol(expected.section), expected.symbol);
    EXPECT_EQ(hasInspector(expected.section), expected.inspector);
    EXPECT_EQ(appSectionFromRawValue(expected.title), expected.section);
  }
  // A section is found by its exact title: other case, a missing letter or a trailing space gives
  // no section.
  for (const auto* text : {"servers", "SERVERS", "", "Server", "Servers "}) {
    EXPECT_EQ(appSectionFromRawValue(text), std::nullopt) << text;
  }
  EXPECT_EQ(rawValue(ViewMode::grid), "grid");
  EXPECT_EQ(rawValue(DiscoverSource::skills), "skills");
}

TEST(AppModel, FirstLaunchShowsServersAsAListWithTheInspectorOpen) {
  InMemoryUserDefaults defaults;
  AppModel model(defaults);
  EXPECT_EQ(model.currentSection(), AppSection::servers);
  EXPECT_EQ(model.searchText(), "");
  EXPECT_EQ(model.viewMode(), ViewMode::list);
  EXPECT_EQ(model.discoverSource(), DiscoverSource::mcp);
  EXPECT_TRUE(model.inspectorVisible());
  EXPECT_FALSE(model.selectedServerID().has_value());
}

TEST(AppModel, InspectorVisibleComesFromAStoredBooleanOnly) {
  struct Case {
    std::optional<AnyCodable> stored;
    bool expected;
  };
  // The text "false" and the number 0 are not booleans, so they leave the inspector open, as a
  // missing value does.
  const std::vector<Case> cases{{std::nullopt, true},
                                {AnyCodable(false), false},
                                {AnyCodable(true), true},
                                {AnyCodable(std::string("false")), true},
                                {AnyCodable(std::int64_t{0}), true}};
  for (const auto& testCase : cases) {
    InMemoryUserDefaults defaults;
    if (testCase.stored) defaults.setValue(AppModel::inspectorVisibleKey, *testCase.stored);
    // A new model is made for each value, because the value under test is the one found at
    // construction.
    EXPECT_EQ(AppModel(defaults).inspectorVisible(), testCase.expected);
  }
}

TEST(AppModel, ClosingTheInspectorIsKeptForTheNextWindowAndEveryWriteIsStored) {
  InMemoryUserDefaults defaults;
  {
    AppModel model(defaults);
    Recorder recorder(model);
    model.setInspectorVisible(false);
    EXPECT_EQ(recorder.seen, std::vector<Property>{Property::inspectorVisible});
  }
  EXPECT_EQ(defaults.boolean(AppModel::inspectorVisibleKey), false);
  AppModel next(defaults);
  EXPECT_FALSE(next.inspectorVisible());
  // With the stored value removed, finding it again below proves that the unchanged call wrote it.
  defaults.removeValue(AppModel::inspectorVisibleKey);
  Recorder recorder(next);
  next.setInspectorVisible(false);  // unchanged: stored again, nobody told
  EXPECT_EQ(defaults.boolean(AppModel::inspectorVisibleKey), false);
  EXPECT_TRUE(recorder.seen.empty());
}

TEST(AppModel, EachSectionKeepsItsOwnSearchText) {
  InMemoryUserDefaults defaults;
  AppModel model(defaults);
  Recorder recorder(model);
  // The text belongs to the section that is current at the time, here servers. That is why skills
  // starts empty and the text is back on return.
  model.setSearchText("git");
  model.setCurrentSection(AppSection::skills);
  EXPECT_EQ(model.searchText(), "");
  model.setCurrentSection(AppSection::servers);
  EXPECT_EQ(model.searchText(), "git");
  model.setSearchText("git");  // the same text still tells
  EXPECT_EQ(recorder.seen,
            (std::vector<Property>{Property::searchTexts, Property::currentSection,
                                   Property::currentSection, Property::searchTexts}));
}

TEST(AppModel, OnlyChangedValuesNotifyTheirOwnProperty) {
  InMemoryUserDefaults defaults;
  AppModel model(defaults);
  Recorder recorder(model);
  // These four calls repeat the values a new model starts with, so none of them may notify.
  model.setCurrentSection(AppSection::servers);
  model.setViewMode(ViewMode::list);
  model.setSelectedServerID(std::nullopt);
  model.setDiscoverSource(DiscoverSource::mcp);
  EXPECT_TRUE(recorder.seen.empty());

  model.setCurrentSection(AppSection::rules);
  model.setViewMode(ViewMode::grid);
  model.setSelectedServerID("A");
  model.setSelectedServerID("A");
  model.setSelectedServerID("B");
  model.setSelectedRuleID("R");
  model.setSelectedSecretID("TOKEN");
  model.setSelectedRegistryServer("io.github/x");
  model.setSelectedSkillGroup("owner/repo");
  model.setSelectedSkillGroup(std::nullopt);
  model.setDiscoverSource(DiscoverSource::skills);
  // Eleven calls give ten notices: the second "A" changes nothing, while going from "A" to "B" and
  // clearing the skill group are both changes.
  EXPECT_EQ(recorder.seen,
            (std::vector<Property>{Property::currentSection, Property::viewMode,
                                   Property::selectedServerID, Property::selectedServerID,
                                   Property::selectedRuleID, Property::selectedSecretID,
                                   Property::selectedRegistryServer, Property::selectedSkillGroup,
                                   Property::selectedSkillGroup, Property::discoverSource}));
}

TEST(AppModel, ANewModelTakesWhereAnotherIsAndTellsOnlyWhatChanged) {
  InMemoryUserDefaults defaults;
  AppModel old(defaults);
  old.setSearchText("git");
  old.setCurrentSection(AppSection::rules);
  // The current section is rules now, so the old model holds "git" for servers and "deploy" for
  // rules; both have to be carried over.
  old.setSearchText("deploy");
  old.setViewMode(ViewMode::grid);
  old.setSelectedRuleID("R");
  old.setDiscoverSource(DiscoverSource::skills);

  AppModel fresh(defaults);
  Recorder recorder(fresh);
  // Copies the state over once. The search texts are told before the section, so an observer that
  // hears of the new section can already read its text.
  fresh.takeNavigationFrom(old);
  EXPECT_EQ(fresh.currentSection(), AppSection::rules);
  EXPECT_EQ(fresh.searchText(), "deploy");
  EXPECT_EQ(fresh.viewMode(), ViewMode::grid);
  EXPECT_EQ(fresh.selectedRuleID(), std::optional<std::string>("R"));
  EXPECT_EQ(fresh.selectedServerID(), std::nullopt);
  EXPECT_EQ(fresh.discoverSource(), DiscoverSource::skills);
  fresh.setCurrentSection(AppSection::servers);
  EXPECT_EQ(fresh.searchText(), "git");
  // The selected server is not in the list because it is empty in both models. The last entry
  // comes from the section change made after the takeover.
  EXPECT_EQ(recorder.seen,
            (std::vector<Property>{Property::searchTexts, Property::currentSection,
                                   Property::viewMode, Property::selectedRuleID,
                                   Property::discoverSource, Property::currentSection}));
}

TEST(AppModel, ActivityAndTrashNeverShowTheInspector) {
  InMemoryUserDefaults defaults;
  AppModel model(defaults);
  for (const auto section : allAppSections) {
    model.setCurrentSection(section);
    // The inspector flag is on by default here, so the section alone decides.
    EXPECT_EQ(model.showsInspector(), hasInspector(section));
  }
  model.setCurrentSection(AppSection::servers);
  // Once closed, the inspector stays hidden even in a section that has one.
  model.setInspectorVisible(false);
  EXPECT_FALSE(model.showsInspector());
}

}  // namespace
}  // namespace varno
