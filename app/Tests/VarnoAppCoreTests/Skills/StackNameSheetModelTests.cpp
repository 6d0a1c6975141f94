/*
 * Checks the small sheet that takes a stack's name and description, both alone and wired to the
 * shelf. A request says what is being done, either a new stack for a skill or a rename of a stack
 * by id, and the model starts its texts from it. The static apply is tested straight against the
 * store, where it trims the texts before writing. The last test joins model and shelf through the
 * two callbacks, submit and dismiss, and checks the order in which they run.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Skills/ShelfFixture.hpp"
#include "ViewModels/Skills/StackNameSheetModel.hpp"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace varno {
namespace {

using StackNameSheetTest = testing::ShelfFixture;
using Request = StackNameSheetModel::Request;

TEST_F(StackNameSheetTest, BothRequestsStartFromTheirOwnTexts) {
  const StackNameSheetModel create(StackNameSheetModel::CreateAssign{skill("Custom")}, {}, {});
  EXPECT_EQ(create.title(), "New Stack");
  EXPECT_EQ(create.name(), "");
  EXPECT_EQ(create.description(), "");
  EXPECT_EQ(StackNameSheetModel::identity(create.request()), "create:custom");
  const StackNameSheetModel rename(StackNameSheetModel::Rename{"manual:x", "Mine", "Picks"}, {},
                                   {});
  EXPECT_EQ(rename.title(), "Rename Stack");
  EXPECT_EQ(rename.name(), "Mine");
  EXPECT_EQ(rename.description(), "Picks");
  EXPECT_EQ(StackNameSheetModel::identity(rename.request()), "rename:manual:x");
}

TEST_F(StackNameSheetTest, SaveIsOffOnlyForSpacesAndTabs) {
  struct Case {
    std::string name;
    bool enabled;
  };
  // Line breaks do not count as blank here, so "\n\n" enables Save although apply writes nothing
  // for such a name. The no-break space does count, and in UTF-8 it is two bytes, so a byte-wise
  // test for space and tab would miss it.
  const std::vector<Case> cases = {
      {"", false}, {"  \t ", false}, {"\u00a0", false}, {"\n\n", true}, {"  Research  ", true}};
  StackNameSheetModel sheet(StackNameSheetModel::CreateAssign{skill("Custom")}, {}, {});
  for (const auto& testCase : cases) {
    sheet.setName(testCase.name);
    EXPECT_EQ(sheet.saveEnabled(), testCase.enabled) << "\"" << testCase.name << "\"";
  }
}

TEST_F(StackNameSheetTest, ApplyTrimsTheTextsAndWritesNothingForABlankName) {
  const Request create = StackNameSheetModel::CreateAssign{skill("Alpha")};
  // Blank names, line breaks included, write nothing: not even the file.
  for (const auto* blank : {"", "   ", "\n\n", " \t\r\n "}) {
    // The description is not blank, so it is the name alone that stops the write.
    StackNameSheetModel::apply(*stacks_, create, blank, "desc");
  }
  EXPECT_THAT(stacks_->manualStackNames(), IsEmpty());
  EXPECT_FALSE(std::filesystem::exists(support_ / "skill-stacks.json"));

  StackNameSheetModel::apply(*stacks_, create, "  Research  ", " \n ");
  ASSERT_EQ(stacks_->manualStacks().size(), 1u);
  // Copied, since the calls below change the list of stacks.
  const auto id = stacks_->manualStacks()[0].id;
  EXPECT_EQ(stacks_->manualStacks()[0].name, "Research");
  EXPECT_EQ(stacks_->description(id), std::nullopt) << "a blank description stores none";
  EXPECT_EQ(stacks_->assignments().at("alpha"), id);

  const Request rename = StackNameSheetModel::Rename{id, "Research", ""};
  StackNameSheetModel::apply(*stacks_, rename, "Reading", "  Papers  ");
  EXPECT_EQ(stacks_->manualStackNames().at(id), "Reading");
  EXPECT_EQ(stacks_->description(id), "Papers");
  // The request still carries the name from before the first rename, yet it works again: the id
  // picks the stack.
  StackNameSheetModel::apply(*stacks_, rename, "Reading", "\t");
  EXPECT_EQ(stacks_->description(id), std::nullopt) << "a blank description removes the old one";

  // A skill already in a stack of the user's moves to the new one; the old stays in the store.
  StackNameSheetModel::apply(*stacks_, create, "Later", "");
  EXPECT_EQ(stacks_->manualStacks().size(), 2u);
  EXPECT_NE(stacks_->assignments().at("alpha"), id);
  // Reading has lost its one skill and is left out of the shelf, though the store still counts two
  // stacks.
  EXPECT_EQ(shelfText(), "Later[Alpha] tools[Beta Delta Epsilon Gamma] Custom Lone");
}

TEST_F(StackNameSheetTest, ReturnSaveAndCancelCloseTheSheetThroughTheShelf) {
  shelf().newStack(skill("Custom"));
  ASSERT_TRUE(shelf().nameSheet());
  std::vector<std::string> events;
  const auto open = [&] {
    return StackNameSheetModel(
        *shelf().nameSheet(),
        [&](const std::string& name, const std::string& description) {
          events.push_back("submit " + name);
          // Reads the shelf's open request, so submit must come before dismiss, which clears it.
          shelf().applyNameSheet(*shelf().nameSheet(), name, description);
        },
        [&] {
          events.push_back("dismiss");
          shelf().nameSheetDismissed();
        });
  };
  // Return on an empty name: submitted and closed, nothing written.
  auto sheet = open();
  sheet.submit();
  EXPECT_THAT(events, ElementsAre("submit ", "dismiss"));
  EXPECT_FALSE(shelf().nameSheet());
  EXPECT_FALSE(std::filesystem::exists(support_ / "skill-stacks.json"));

  // Cancel after typing.
  events.clear();
  // The previous close cleared the request, and open dereferences it, so a new one is needed
  // first.
  shelf().newStack(skill("Custom"));
  sheet = open();
  sheet.setName("Typed");
  sheet.cancel();
  EXPECT_THAT(events, ElementsAre("dismiss"));
  EXPECT_THAT(stacks_->manualStackNames(), IsEmpty());

  events.clear();
  shelf().newStack(skill("Custom"));
  sheet = open();
  sheet.setName("Mine");
  sheet.submit();
  EXPECT_THAT(events, ElementsAre("submit Mine", "dismiss"));
  EXPECT_EQ(shelfText(), "tools[Alpha Beta Delta Epsilon Gamma] Mine[Custom] Lone");
}

}  // namespace
}  // namespace varno
