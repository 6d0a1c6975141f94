/*
 * Checks the texts and switch states that stack cells and skill cards derive from their data.
 * Stack cells are computed from stacks built in memory, while cards also need a catalog, which the
 * shelf fixture supplies together with skill files on disk. Both models are made by a static
 * function from the current state, so a test changes the skill, the clock or the repository text
 * and then builds a new card to see the effect.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "QuorlMCPStore/Ranking/IndexableTool.hpp"
#include "Skills/ShelfFixture.hpp"
#include "ViewModels/Skills/SkillCardModel.hpp"
#include "ViewModels/Skills/StackCellModel.hpp"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace varno {
namespace {

// A fresh id for each member keeps the skills of a stack distinct although they share one title.
AgentSkill member(bool active) {
  AgentSkill skill;
  skill.id = makeUuidText();
  skill.title = "Member";
  skill.isActive = active;
  return skill;
}

// The flag also picks the name, Research or tools; actives gives one member per element, so {true,
// true, false} makes three members with two active.
SkillStack stackOf(std::string id, bool isManual, std::vector<bool> actives,
                   std::optional<std::string> description = std::nullopt) {
  SkillStack stack;
  stack.id = std::move(id);
  stack.name = isManual ? "Research" : "tools";
  stack.isManual = isManual;
  for (const bool active : actives) stack.skills.push_back(member(active));
  stack.description = std::move(description);
  return stack;
}

TEST(StackCellModelTest, CardAndRowTexts) {
  struct Case {
    SkillStack stack;
    std::string origin, count, blurb, active;
    bool isOn;
  };
  // The switch is on only when there is at least one member and all are active: three of three
  // reads "All active", two of three reads "2/3 active" and is off, and an empty stack reads "0/0
  // active" and is off too. A repository stack shows its id as origin, and a description that is
  // not empty replaces the made-up blurb.
  const std::vector<Case> cases = {
      {stackOf("manual:1", true, {true, true, true}), "Stack", "3 skills", "3 bundled skills",
       "All active", true},
      {stackOf("acme/tools", false, {true, true, false}), "acme/tools", "3 skills",
       "Skills from acme/tools", "2/3 active", false},
      // No singular, and an empty description counts as none.
      {stackOf("manual:2", true, {false}, std::string()), "Stack", "1 skills", "1 bundled skills",
       "0/1 active", false},
      {stackOf("acme/tools", false, {true}, std::string("Handy tools")), "acme/tools", "1 skills",
       "Handy tools", "All active", true},
      // Never on a shelf, but sound.
      {stackOf("manual:3", true, {}), "Stack", "0 skills", "0 bundled skills", "0/0 active", false},
  };
  for (const auto& testCase : cases) {
    const auto cell = StackCellModel::of(testCase.stack);
    // The blurb is added to the failure message because it tells the cases apart.
    EXPECT_EQ(cell.originLine, testCase.origin) << testCase.blurb;
    EXPECT_EQ(cell.countText, testCase.count) << testCase.blurb;
    EXPECT_EQ(cell.blurb, testCase.blurb);
    EXPECT_EQ(cell.activeText, testCase.active) << testCase.blurb;
    EXPECT_EQ(cell.isOn, testCase.isOn) << testCase.blurb;
  }
  EXPECT_EQ(StackCellModel::of(cases[0].stack).openHelp, "Open the Research stack");

  // The switch hands the new value on and changes nothing itself.
  std::vector<bool> asked;
  // The callback is the only outlet: both values arrive in asked, in call order, with no stack
  // involved.
  StackCellModel::setActive([&](bool value) { asked.push_back(value); }, true);
  StackCellModel::setActive([&](bool value) { asked.push_back(value); }, false);
  EXPECT_THAT(asked, ElementsAre(true, false));
}

using SkillCardTest = testing::ShelfFixture;

TEST_F(SkillCardTest, TagsShowTheFirstThreeAndCountTheRest) {
  struct Case {
    int tags;
    std::vector<std::string> shown;
    std::optional<std::string> more;
  };
  // Three tags sit at the limit and give no counter, rather than "+0"; ten give three shown and
  // "+7", from 10 - 3.
  const std::vector<Case> cases = {
      {0, {}, std::nullopt},
      {3, {"t1", "t2", "t3"}, std::nullopt},
      {4, {"t1", "t2", "t3"}, "+1"},
      {10, {"t1", "t2", "t3"}, "+7"},
  };
  for (const auto& testCase : cases) {
    AgentSkill skill;
    skill.title = "Tagged";
    for (int tag = 1; tag <= testCase.tags; ++tag) skill.tags.push_back("t" + std::to_string(tag));
    const auto card = SkillCardModel::of(skill, *catalog_, "skills.example");
    EXPECT_EQ(card.tags, testCase.shown) << testCase.tags;
    EXPECT_EQ(card.moreTags, testCase.more) << testCase.tags;
    // The skill has a title and perhaps tags but no text, and tags add nothing to the token count.
    EXPECT_EQ(card.tokens, "0 tok");
  }
}

TEST_F(SkillCardTest, TheUpdateBadgeNeedsANewerCheckedVersion) {
  // No entry, an entry never re-checked, an entry whose check found the same text.
  for (const auto* title : {"Custom", "Alpha"}) {
    const auto card = SkillCardModel::of(skill(title), *catalog_, "skills.example");
    EXPECT_FALSE(card.updateAvailable) << title;
  }
  // Custom has no catalog entry and so no owner to build an icon address from.
  EXPECT_EQ(SkillCardModel::of(skill("Custom"), *catalog_, "s").iconURL, std::nullopt);
  EXPECT_EQ(SkillCardModel::of(skill("Alpha"), *catalog_, "s").iconURL,
            "https://code.example/acme.png?size=80");
  // Two days is past the catalog's one-day freshness limit, so the refresh really fetches; the
  // text is still the installed one, and the badge stays off.
  now_ += std::chrono::hours(48);
  catalog_->refresh(library_->skills());
  settle();
  EXPECT_FALSE(SkillCardModel::of(skill("Alpha"), *catalog_, "s").updateAvailable);
  // The check above renewed the entry, so the clock has to move again or the changed text would
  // not be fetched.
  now_ += std::chrono::hours(48);
  latestInstructions_ = "Use it better.";
  catalog_->refresh(library_->skills());
  settle();
  const auto card = SkillCardModel::of(skill("Alpha"), *catalog_, "skills.example");
  EXPECT_TRUE(card.updateAvailable);
  EXPECT_EQ(card.updateHelp, "A newer version is available on skills.example");
}

// A card is a snapshot: after the switch is saved, the old one still says Active, so a new card is
// built from the skill as the library now has it.
TEST_F(SkillCardTest, TheSwitchRewritesTheFileAndTheCardFollows) {
  auto card = SkillCardModel::of(skill("Custom"), *catalog_, "s");
  EXPECT_EQ(card.activeText, "Active");
  EXPECT_EQ(card.switchHelp, "Active \u2014 injected into the system prompt");
  EXPECT_EQ(card.fallbackSymbol, "lightbulb.fill");
  SkillCardModel::saveActive(*library_, skill("Custom"), false);
  // Read from disk, to show that the change went beyond the library's memory.
  EXPECT_THAT(testing::readText(home_ / ".agent/skills/custom.md"), HasSubstr("active: false"));
  card = SkillCardModel::of(skill("Custom"), *catalog_, "s");
  EXPECT_EQ(card.activeText, "Inactive");
  EXPECT_EQ(card.switchHelp, "Inactive");
  EXPECT_EQ(card.fallbackSymbol, "lightbulb");
  // Rewriting the header keeps the other fields: the tag with a space stays one tag, and the body
  // still gives the description.
  EXPECT_EQ(card.tags, std::vector<std::string>{"Review Notes"});
  EXPECT_EQ(card.description, "Made by hand");
}

}  // namespace
}  // namespace varno
