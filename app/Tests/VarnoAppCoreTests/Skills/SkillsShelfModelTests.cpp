#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Skills/ShelfFixture.hpp"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace varno {
namespace {

using ShelfTest = testing::ShelfFixture;

std::vector<std::string> titlesOf(const std::vector<AgentSkill>& skills) {
  std::vector<std::string> titles;
  for (const auto& skill : skills) titles.push_back(skill.title);
  return titles;
}

TEST_F(ShelfTest, TheSearchNarrowsTheSkillsAndWithThemTheStacks) {
  struct Case {
    std::string search;
    std::string shelf;
  };
  const std::vector<Case> cases = {
      {"", "tools[Alpha Beta Delta Epsilon Gamma] Custom Lone"},
      // Only spaces and tabs: every skill.
      {" \t ", "tools[Alpha Beta Delta Epsilon Gamma] Custom Lone"},
      // Lower-cased, matched in titles, descriptions and tags.
      {"ALPHA", "Alpha"},
      {"pdf", "Alpha"},
      {"review", "Custom"},
      // Two of five keep a stack of two; one of them stands alone.
      {"rts", "tools[Beta Delta]"},
      {"charts", "Delta"},
      // The search is not trimmed for matching: the trailing space must be there.
      {"review ", "Custom"},
      {"alpha ", ""},
      {"nothing like it", ""},
  };
  for (const auto& testCase : cases) {
    app_.setSearchText(testCase.search);
    EXPECT_EQ(shelfText(), testCase.shelf) << "search \"" << testCase.search << "\"";
    EXPECT_EQ(shelf().showsEmptyState(), testCase.shelf.empty());
  }
  // Another section's search text leaves the skills alone.
  app_.setSearchText("pdf");
  app_.setCurrentSection(AppSection::rules);
  app_.setSearchText("zzz");
  EXPECT_EQ(shelfText(), "Alpha");
}

TEST_F(ShelfTest, AStackNarrowedBySearchCountsOnlyWhatItShows) {
  app_.setSearchText("rts");  // Beta and Delta of five, both active; Gamma (off) hidden
  shelf().openStack("acme/tools");
  const auto stack = *shelf().focusedStack();
  const auto header = SkillsShelfModel::header(stack);
  EXPECT_EQ(header.countText, "2 skills");
  EXPECT_EQ(header.activeText, "All active");
  EXPECT_TRUE(header.isOn);
  app_.setSearchText("");
  EXPECT_EQ(SkillsShelfModel::header(*shelf().focusedStack()).activeText, "4/5 active");
}

TEST_F(ShelfTest, TheShelfSelectionOpensStacksAndSelectsSkills) {
  const std::string alpha = skill("Alpha").id;
  std::string lower = alpha;
  for (auto& character : lower) character = char(std::tolower(character));
  struct Case {
    std::optional<std::string> write;
    std::optional<std::string> selected;
    std::optional<std::string> focused;
  };
  const std::vector<Case> cases = {
      {"skill:" + lower, alpha, std::nullopt},
      // A stack opens and the selected skill stays.
      {"stack:acme/tools", alpha, "acme/tools"},
      {"skill:not-a-uuid", alpha, "acme/tools"},
      {"other:thing", alpha, "acme/tools"},
      {std::nullopt, std::nullopt, "acme/tools"},
  };
  for (const auto& testCase : cases) {
    shelf().setShelfSelection(testCase.write);
    EXPECT_EQ(app_.selectedSkillID(), testCase.selected) << testCase.write.value_or("none");
    EXPECT_EQ(shelf().focusedStackID(), testCase.focused) << testCase.write.value_or("none");
  }
  app_.setSelectedSkillID(alpha);
  EXPECT_EQ(shelf().shelfSelection(), "skill:" + alpha);
  shelf().closeStack();
  EXPECT_EQ(shelf().focusedStackID(), std::nullopt);
  // The arrow keys select the skills they reach and pass over stacks without opening them.
  EXPECT_TRUE(SkillsShelfModel::selectsWhenReached("skill:" + alpha));
  EXPECT_FALSE(SkillsShelfModel::selectsWhenReached("stack:acme/tools"));
}

TEST_F(ShelfTest, TheOpenStackIsKeptWhileItIsNotOnTheShelf) {
  shelf().openStack("acme/tools");
  app_.setSearchText("charts");  // one member left: no stack
  EXPECT_EQ(shelf().focusedStack(), std::nullopt);
  EXPECT_EQ(shelf().focusedStackID(), "acme/tools");
  app_.setSearchText("");
  ASSERT_TRUE(shelf().focusedStack());
  EXPECT_EQ(shelf().focusedStack()->skills.size(), 5u);
  // Leaving the section starts the next visit on the shelf.
  app_.setCurrentSection(AppSection::servers);
  EXPECT_EQ(shelf().focusedStackID(), std::nullopt);
}

TEST_F(ShelfTest, TheSkillMenuFilesSkillsIntoStacksAndTakesThemOut) {
  // Without stacks of the user's own: only "New Stack…", without divider.
  auto menu = shelf().menu(skill("Custom"));
  EXPECT_THAT(menu.stacks, IsEmpty());
  EXPECT_FALSE(menu.dividerBeforeNewStack);
  EXPECT_FALSE(menu.showsRemoveFromStack);
  // A lone repository skill resolves to its repository: it can be taken out, with no visible
  // change, and stays out once more of its repository arrive.
  EXPECT_TRUE(shelf().menu(skill("Lone")).showsRemoveFromStack);
  const std::string before = shelfText();
  shelf().removeFromStack(skill("Lone"));
  EXPECT_EQ(shelfText(), before);
  EXPECT_EQ(stacks_->assignments().at("lone"), "solo:");
  writeSkill("lone-two", "Lone Two", "Also alone", {}, true);
  library_->loadSkills();
  catalog_->recordInstall(skill("Lone Two"), "solo", "one", "lone-two", "x");
  catalog_->recordInstall(skill("Epsilon"), "solo", "one", "epsilon", "x");
  EXPECT_EQ(shelfText(), "tools[Alpha Beta Delta Gamma] one[Epsilon Lone Two] Custom Lone");

  const auto zed = stacks_->createStack("Zed", std::nullopt);
  stacks_->createStack("Alpha picks", std::nullopt);
  const auto beta = stacks_->createStack("beta", std::nullopt);
  menu = shelf().menu(skill("Custom"));
  std::vector<std::string> names;
  for (const auto& stack : menu.stacks) names.push_back(stack.name);
  EXPECT_THAT(names, ElementsAre("Alpha picks", "beta", "Zed"));
  EXPECT_TRUE(menu.dividerBeforeNewStack);

  shelf().addToStack(skill("Custom"), beta);
  shelf().addToStack(skill("Alpha"), beta);
  EXPECT_EQ(shelfText(), "beta[Alpha Custom] tools[Beta Delta Gamma] one[Epsilon Lone Two] Lone");
  EXPECT_TRUE(shelf().menu(skill("Custom")).showsRemoveFromStack);
  // Filing into the stack it is in changes nothing.
  shelf().addToStack(skill("Custom"), beta);
  EXPECT_EQ(shelfText(), "beta[Alpha Custom] tools[Beta Delta Gamma] one[Epsilon Lone Two] Lone");

  // Emptied, a stack of the user's leaves the shelf but stays in the menu; filing brings it back.
  shelf().addToStack(skill("Custom"), zed);
  shelf().removeFromStack(skill("Alpha"));
  EXPECT_EQ(shelfText(), "tools[Beta Delta Gamma] Zed[Custom] one[Epsilon Lone Two] Alpha Lone");
  EXPECT_EQ(shelf().menu(skill("Custom")).stacks.size(), 3u);
  shelf().addToStack(skill("Delta"), beta);
  EXPECT_EQ(shelfText(),
            "tools[Beta Gamma] Zed[Custom] beta[Delta] one[Epsilon Lone Two] Alpha Lone");
}

TEST_F(ShelfTest, UngroupReturnsSkillsToTheirRepositoryOrTheSolos) {
  const auto mine = stacks_->createStack("Mine", std::string("My picks"));
  shelf().addToStack(skill("Alpha"), mine);
  shelf().addToStack(skill("Custom"), mine);
  shelf().addToStack(skill("Lone"), mine);
  shelf().openStack(mine);
  const auto stack = *shelf().focusedStack();
  const auto header = SkillsShelfModel::header(stack);
  EXPECT_TRUE(header.hasMenu);
  EXPECT_EQ(header.idLine, std::nullopt);
  EXPECT_EQ(header.description, "My picks");

  shelf().rename(stack);
  const auto* rename = std::get_if<StackNameSheetModel::Rename>(&*shelf().nameSheet());
  ASSERT_NE(rename, nullptr);
  EXPECT_EQ(rename->name, "Mine");
  EXPECT_EQ(rename->description, "My picks");
  shelf().nameSheetDismissed();

  shelf().ungroup(stack);
  EXPECT_EQ(shelf().focusedStackID(), std::nullopt);
  EXPECT_EQ(shelfText(), "tools[Alpha Beta Delta Epsilon Gamma] Custom Lone");
  EXPECT_THAT(shelf().menu(skill("Custom")).stacks, IsEmpty());

  // A repository's stack has its id line and no menu.
  const auto tools = SkillsShelfModel::header(*stacks_->stack("acme/tools", library_->skills()));
  EXPECT_EQ(tools.idLine, "acme/tools");
  EXPECT_FALSE(tools.hasMenu);
}

TEST_F(ShelfTest, DeletingTheSelectedSkillClearsTheSelectionFirst) {
  const auto beta = skill("Beta");
  app_.setSelectedSkillID(beta.id);
  std::vector<std::string> seen;
  app_.addObserver([&](AppModel::Property property) {
    if (property != AppModel::Property::selectedSkillID) return;
    // Still in the library when the selection goes.
    seen.push_back(titlesOf(library_->skills())[1]);
  });
  shelf().deleteSkill(beta);
  EXPECT_THAT(seen, ElementsAre("Beta"));
  EXPECT_EQ(app_.selectedSkillID(), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(home_ / ".agent/skills/beta.md"));

  // Another skill's deletion leaves the selection; a skill deleted meanwhile leaves the shelf.
  app_.setSelectedSkillID(skill("Alpha").id);
  shelf().deleteSkill(skill("Delta"));
  EXPECT_EQ(app_.selectedSkillID(), skill("Alpha").id);
  std::filesystem::remove(home_ / ".agent/skills/alpha.md");
  library_->loadSkills();
  EXPECT_EQ(shelfText(), "tools[Epsilon Gamma] Custom Lone");
}

TEST_F(ShelfTest, SwitchesRewriteTheSkillFiles) {
  const auto tools = *stacks_->stack("acme/tools", library_->skills());
  EXPECT_FALSE(SkillsShelfModel::header(tools).isOn) << "Gamma is off";
  shelf().setStackActive(tools, true);
  EXPECT_THAT(testing::readText(home_ / ".agent/skills/gamma.md"),
              ::testing::HasSubstr("active: true"));
  EXPECT_TRUE(SkillsShelfModel::header(*stacks_->stack("acme/tools", library_->skills())).isOn);

  shelf().setSkillActive(skill("Custom"), false);
  EXPECT_THAT(testing::readText(home_ / ".agent/skills/custom.md"),
              ::testing::HasSubstr("active: false"));
  const auto card = shelf().card(skill("Custom"));
  EXPECT_EQ(card.activeText, "Inactive");
  EXPECT_EQ(card.fallbackSymbol, "lightbulb");
  EXPECT_EQ(card.tags, std::vector<std::string>{"Review Notes"}) << "the tags stay";
}

TEST_F(ShelfTest, TheRefreshChecksOriginsThenDescriptionsAndANewerRunReplacesAnOlder) {
  now_ += std::chrono::hours(48);
  latestInstructions_ = "Use it differently.";
  int told = 0;
  shelf().addObserver([&] { ++told; });
  shelf().appear();
  EXPECT_TRUE(shelf().refreshing());
  // A new title before the first run is through: the first run stops after its catalog step.
  writeSkill("zeta", "Zeta", "Late", {}, true);
  library_->loadSkills();
  settle();
  EXPECT_FALSE(shelf().refreshing());
  EXPECT_THAT(described_, ElementsAre("acme/tools")) << "once, by the newer run only";
  EXPECT_EQ(stacks_->description("acme/tools"), "Tools of acme");
  EXPECT_TRUE(shelf().card(skill("Alpha")).updateAvailable);
  EXPECT_GT(told, 0);

  // Titles as they were: no new run; appearing again runs none either.
  library_->loadSkills();
  shelf().appear();
  EXPECT_FALSE(shelf().refreshing());

  // A model gone before its run ends leaves the run's late steps nothing to touch.
  writeSkill("eta", "Eta", "Later", {}, true);
  library_->loadSkills();
  EXPECT_TRUE(shelf().refreshing());
  shelfModel_.reset();
  settle();
}

}  // namespace
}  // namespace varno
