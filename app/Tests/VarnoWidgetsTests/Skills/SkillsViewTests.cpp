/*
 * Runs the skills section inside the real main window and checks what clicks and keys do to the
 * shelf, an open stack and the skill files on disk. The fixture writes the skill files first,
 * builds the catalog and the stack store over them, and then lets the base fixture make the window
 * that shows them. Each test acts through the view or its model, calls settle() so that fetches,
 * dispatched results and Qt events have run, and then reads widgets or files. Shelf ids carry a
 * "stack:" or "skill:" prefix, while the cells of an open stack go by the bare skill id.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include "MainWindowTest.hpp"
#include "Managers/Skills/SkillCatalog.hpp"
#include "Managers/Skills/SkillStackStore.hpp"
#include "VarnoTestSupport/TestText.hpp"
#include "Views/Components/Sections/SelectableSectionView.hpp"
#include "Views/Components/ToggleSwitch.hpp"
#include "Views/Skills/SkillCard.hpp"
#include "Views/Skills/SkillsView.hpp"
#include "Views/Skills/StackCard.hpp"
#include "Views/Skills/StackNameSheet.hpp"

namespace varno {
namespace {

using testing::readText;
using testing::writeText;

// The main window over a library of three skills from acme/tools and one written by hand, with a
// catalog and stack store of the temporary home's own (no repository answers).
class SkillsViewTest : public testing::MainWindowTest {
 protected:
  // The order matters: the files must be on disk before loadSkills(), the skills loaded before
  // recordInstall() looks them up, and the shell's pointers set before MainWindowTest::SetUp(),
  // after which main_ is used.
  void SetUp() override {
    for (const auto* stem : {"alpha", "beta", "gamma", "custom"}) {
      // The file keeps the lowercase stem and the title gets a capital, so "alpha.md" holds the
      // skill "Alpha". Tests look skills up by title and read files by stem.
      std::string title = stem;
      title[0] = char(std::toupper(title[0]));
      writeText(home_ / ".agent/skills" / (std::string(stem) + ".md"),
                "<!--\ntitle: " + title + "\nactive: true\ntags: \n-->\nAbout " + title + "\n");
    }
    skills_.loadSkills();
    catalog_ = std::make_unique<SkillCatalog>(
        home_ / "support/installed-skills-meta.json", std::nullopt, skills_, dispatcher_,
        [](const SkillListing&) { return std::optional<SkillDetail>(); });
    // Custom is left out on purpose: with no recorded origin it stays a loose skill on the shelf,
    // while the other three gather in the stack "acme/tools".
    for (const auto* title : {"Alpha", "Beta", "Gamma"}) {
      catalog_->recordInstall(skill(title), "acme", "tools", title, "Use it.");
    }
    SkillStackStore::Sources sources;
    // The store learns where a skill came from through this function, which asks the catalog. A
    // skill without install data gives an empty origin and so belongs to no repository stack.
    sources.origin = [this](const AgentSkill& skill) {
      std::optional<std::pair<std::string, std::string>> origin;
      if (const auto meta = catalog_->meta(skill)) origin.emplace(meta->owner, meta->repo);
      return origin;
    };
    stacks_ = std::make_unique<SkillStackStore>(home_ / "support/skill-stacks.json", skills_,
                                                dispatcher_, sources);
    shell_.skillCatalog = catalog_.get();
    shell_.skillStacks = stacks_.get();
    MainWindowTest::SetUp();
    main_->appModel().setCurrentSection(AppSection::skills);
    view_ = dynamic_cast<SkillsView*>(main_->sectionView(AppSection::skills));
    ASSERT_NE(view_, nullptr);
    settle();
  }

  // The base teardown runs while the catalog and the stack store still exist; both then finish
  // their fetches before the members are destroyed.
  void TearDown() override {
    MainWindowTest::TearDown();
    catalog_->waitForFetches();
    stacks_->waitForFetches();
  }

  // Waits for the fetches first, so that their results are already queued when runPending() runs;
  // the Qt events come last, because those results can change the widgets. It makes one pass and
  // does not loop.
  void settle() {
    catalog_->waitForFetches();
    stacks_->waitForFetches();
    dispatcher_.runPending();
    QCoreApplication::processEvents();
  }

  // Returns a reference into the library's list, which a reload may replace, so the tests copy the
  // id or use the skill at once and don't hold it across settle(). An unknown title throws and
  // fails the test.
  const AgentSkill& skill(const std::string& title) const {
    for (const auto& skill : skills_.skills()) {
      if (skill.title == title) return skill;
    }
    throw std::runtime_error("no skill " + title);
  }

  // The card (or row) a cell shows, by its object name.
  static QWidget* inCell(SelectableSectionView* section, const std::string& id, const char* name) {
    // Null both when the section has no cell for the id and when the cell holds no child of that
    // name.
    QWidget* cell = section->cell(id);
    return cell ? cell->findChild<QWidget*>(QString::fromLatin1(name)) : nullptr;
  }

  // Declared before stacks_ and so destroyed after it: the origin function given to the stack
  // store reads this catalog.
  std::unique_ptr<SkillCatalog> catalog_;
  std::unique_ptr<SkillStackStore> stacks_;
  SkillsView* view_ = nullptr;
};

// Opens the stack twice, from its card in the grid and from its row in the list, and checks each
// time that the selected skill is not replaced by the stack.
TEST_F(SkillsViewTest, AStackCardOpensTheStackKeepingTheSkillAndAllSkillsGoesBack) {
  main_->appModel().setViewMode(ViewMode::grid);
  const std::string custom = skill("Custom").id;
  // Selected before the stack opens, so that the later check can tell a kept selection from an
  // empty one.
  main_->appModel().setSelectedSkillID(custom);
  settle();
  // The three skills from acme/tools appear only as their stack, which comes before the loose
  // skill.
  EXPECT_EQ(view_->shelf()->items(),
            (std::vector<std::string>{"stack:acme/tools", "skill:" + custom}));
  auto* card = inCell(view_->shelf(), "stack:acme/tools", "stackCard");
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->toolTip(), "Open the tools stack");
  EXPECT_TRUE(card->isVisible());
  EXPECT_GE(card->height(), 120) << card->geometry().y() << " " << card->parentWidget()->height();
  // With no point given QTest would click the centre; this one lands near the card's top left
  // corner.
  QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(40, 20));
  settle();
  EXPECT_TRUE(view_->showsStack());
  EXPECT_EQ(main_->appModel().selectedSkillID(), custom) << "the inspector keeps its skill";
  EXPECT_EQ(view_->stackSkills()->items().size(), 3u);
  EXPECT_EQ(view_->findChild<QLabel*>("stackHeaderID")->text(), "acme/tools");
  EXPECT_EQ(view_->findChild<QLabel*>("stackHeaderActive")->text(), "All active");

  // A skill of the stack selected there is the inspector's.
  main_->appModel().setViewMode(ViewMode::list);
  // The view mode changed while the stack was open, so its rows have to be built before a cell is
  // looked up.
  settle();
  QWidget* row = view_->stackSkills()->cell(skill("Beta").id);
  ASSERT_NE(row, nullptr);
  QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(main_->appModel().selectedSkillID(), skill("Beta").id);

  QTest::mouseClick(view_->findChild<QPushButton*>("allSkillsButton"), Qt::LeftButton);
  settle();
  EXPECT_FALSE(view_->showsStack());
  // In the list, the stack's row opens it through the selection, which stays on the skill.
  QWidget* stackRow = view_->shelf()->cell("stack:acme/tools");
  ASSERT_NE(stackRow, nullptr);
  QTest::mouseClick(stackRow, Qt::LeftButton, {}, QPoint(10, 10));
  settle();
  EXPECT_TRUE(view_->showsStack());
  // The shelf's selection uses the prefixed id, and it names Beta although Beta has no cell of its
  // own there.
  EXPECT_EQ(view_->shelf()->selection(), "skill:" + skill("Beta").id);
}

// Checks both reaches of a switch: a skill's own rewrites one file, a stack's rewrites the file of
// each member.
TEST_F(SkillsViewTest, SwitchesRewriteTheSkillFiles) {
  main_->appModel().setViewMode(ViewMode::grid);
  settle();
  const std::string id = "skill:" + skill("Custom").id;
  auto* toggle = inCell(view_->shelf(), id, "skillCard")->findChild<ToggleSwitch*>("activeSwitch");
  ASSERT_NE(toggle, nullptr);
  EXPECT_TRUE(toggle->isChecked());
  QTest::mouseClick(toggle, Qt::LeftButton);
  settle();
  EXPECT_NE(readText(home_ / ".agent/skills/custom.md").find("active: false"), std::string::npos);
  // Looked up again, because the rewrite builds the list anew and the earlier card may be gone.
  auto* card = inCell(view_->shelf(), id, "skillCard");
  EXPECT_EQ(card->findChild<QLabel*>("activeText")->text(), "Inactive");

  // The stack's switch turns every member off.
  auto* stackToggle = inCell(view_->shelf(), "stack:acme/tools", "stackCard")
                          ->findChild<ToggleSwitch*>("activeSwitch");
  QTest::mouseClick(stackToggle, Qt::LeftButton);
  settle();
  for (const auto* stem : {"alpha", "beta", "gamma"}) {
    EXPECT_NE(readText(home_ / ".agent/skills" / (std::string(stem) + ".md")).find("active: false"),
              std::string::npos)
        << stem;
  }
  // The card counts active members over all members: three skills, each just turned off, give 0/3.
  EXPECT_EQ(inCell(view_->shelf(), "stack:acme/tools", "stackCard")
                ->findChild<QLabel*>("stackActive")
                ->text(),
            "0/3 active");
}

// Every "Active" control of the shelf and of an open stack is the switch the inspector, the
// servers and the rules show, named "Active" for assistive tools, and Space turns it.
TEST_F(SkillsViewTest, EveryActiveControlIsASwitchThatSpaceTurns) {
  const std::string custom = "skill:" + skill("Custom").id;
  const std::string beta = skill("Beta").id;
  // One switch to try: where it is shown, the id of its cell in that section, and the stem of a
  // file that must change when it turns. For a stack, alpha's file stands for the members.
  struct Case {
    const char* name;
    ViewMode mode;
    bool inStack;
    std::string cell;
    const char* file;
  };
  // The cases share one library and come in pairs that undo each other: the skill card turns
  // Custom off and the skill row turns it on again, and the same goes for the stack and for Beta.
  // A new case should keep the pairs whole, or allow for the state it leaves behind.
  const std::vector<Case> cases{
      {"skill card", ViewMode::grid, false, custom, "custom"},
      {"skill row", ViewMode::list, false, custom, "custom"},
      {"stack card", ViewMode::grid, false, "stack:acme/tools", "alpha"},
      {"stack row", ViewMode::list, false, "stack:acme/tools", "alpha"},
      {"skill card in a stack", ViewMode::grid, true, beta, "beta"},
      {"skill row in a stack", ViewMode::list, true, beta, "beta"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.inStack) {
      view_->model().openStack("acme/tools");
    } else {
      view_->model().closeStack();
    }
    main_->appModel().setViewMode(c.mode);
    settle();
    SelectableSectionView* section = c.inStack ? view_->stackSkills() : view_->shelf();
    // Finds the switch afresh at each call, since a turn rebuilds the cells and a stored pointer
    // could dangle.
    const auto toggle = [&] {
      QWidget* cell = section->cell(c.cell);
      return cell ? cell->findChild<ToggleSwitch*>("activeSwitch") : nullptr;
    };
    ASSERT_NE(toggle(), nullptr);
    EXPECT_EQ(toggle()->accessibleName(), "Active");
    const bool was = toggle()->isChecked();
    toggle()->setFocus();
    QTest::keyClick(toggle(), Qt::Key_Space);
    settle();
    ASSERT_NE(toggle(), nullptr);
    EXPECT_NE(toggle()->isChecked(), was);
    // Worked out from the state before the key, because it differs from case to case: a switch
    // that was on must leave "active: false" in the file.
    const std::string flag = was ? "active: false" : "active: true";
    EXPECT_NE(readText(home_ / ".agent/skills" / (std::string(c.file) + ".md")).find(flag),
              std::string::npos);
  }

  // The open stack's own switch in its header.
  view_->model().openStack("acme/tools");
  settle();
  auto* header = view_->findChild<ToggleSwitch*>("stackSwitch");
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->accessibleName(), "Active");
  // The header's switch is read through the same pointer after settle(), so this check counts on
  // the header outliving the change, unlike the cells.
  const bool was = header->isChecked();
  header->setFocus();
  QTest::keyClick(header, Qt::Key_Space);
  settle();
  EXPECT_NE(header->isChecked(), was);
}

// A click on a switch rewrites the file and the list is built again: the keys stay with the skill
// that was clicked, so Space turns that skill back and no other.
TEST_F(SkillsViewTest, SpaceAfterAClickedSwitchTurnsTheSameSkill) {
  const std::string custom = "skill:" + skill("Custom").id;
  // Each pass turns Custom off and on again, so the grid pass starts from the same files as the
  // list pass.
  for (const auto mode : {ViewMode::list, ViewMode::grid}) {
    SCOPED_TRACE(mode == ViewMode::list ? "row" : "card");
    main_->appModel().setViewMode(mode);
    main_->appModel().setSelectedSkillID(skill("Custom").id);
    settle();
    const auto toggle = [&] {
      QWidget* cell = view_->shelf()->cell(custom);
      return cell ? cell->findChild<ToggleSwitch*>("activeSwitch") : nullptr;
    };
    ASSERT_NE(toggle(), nullptr);
    const bool was = toggle()->isChecked();
    QTest::mouseClick(toggle(), Qt::LeftButton);
    settle();
    // Asked for after the rebuild: the widget that was clicked may no longer exist, and what
    // counts is where the keys went.
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(view_->shelf()->cell(custom)->isAncestorOf(focus) ||
                focus == view_->shelf()->cell(custom))
        << focus->objectName().toStdString();
    // Sent to whatever has the focus, not to the switch, so that a focus on the wrong cell would
    // show up in the files below.
    QTest::keyClick(focus, Qt::Key_Space);
    settle();
    // The click and Space are two turns, so the flag is back at its first value: a skill that was
    // active reads "active: true" again.
    const std::string flag = was ? "active: true" : "active: false";
    EXPECT_NE(readText(home_ / ".agent/skills/custom.md").find(flag), std::string::npos);
    for (const auto* stem : {"alpha", "beta", "gamma"}) {
      EXPECT_NE(readText(home_ / ".agent/skills" / (std::string(stem) + ".md")).find("active: true"),
                std::string::npos)
          << stem;
    }
  }
}

// Makes the menu directly instead of through a right click, follows "New Stack…" to the name
// sheet, and makes the menu again to see the new stack in it.
TEST_F(SkillsViewTest, NewStackFromTheSkillMenuAsksForANameAndFilesTheSkill) {
  QMenu* menu = view_->makeSkillMenu(skill("Custom"), view_);
  auto* add = menu->findChild<QMenu*>("addToStackMenu");
  ASSERT_NE(add, nullptr);
  // The repository stack acme/tools is not offered here; stacks made by hand are, and there are
  // none yet.
  ASSERT_EQ(add->actions().size(), 1) << "only New Stack…";
  add->actions()[0]->trigger();
  auto* sheet = dynamic_cast<StackNameSheet*>(overlay().content());
  ASSERT_NE(sheet, nullptr);
  auto* save = sheet->findChild<QPushButton*>("saveButton");
  auto* name = sheet->findChild<QLineEdit*>("stackNameField");
  EXPECT_FALSE(save->isEnabled());
  // Blank characters alone don't count as a name, so saving stays off.
  QTest::keyClicks(name, "  \t");
  EXPECT_FALSE(save->isEnabled());
  QTest::keyClicks(name, "Research  ");
  EXPECT_TRUE(save->isEnabled());
  QTest::keyClick(name, Qt::Key_Return);
  settle();
  EXPECT_EQ(overlay().content(), nullptr);
  ASSERT_EQ(stacks_->manualStacks().size(), 1u);
  // The blanks typed around the name are not kept.
  EXPECT_EQ(stacks_->manualStacks()[0].name, "Research");
  EXPECT_EQ(view_->shelf()->items()[1], "stack:" + stacks_->manualStacks()[0].id);
  delete menu;

  // The menu now lists it, with a divider before "New Stack…", and offers to take it out.
  menu = view_->makeSkillMenu(skill("Custom"), view_);
  add = menu->findChild<QMenu*>("addToStackMenu");
  // One stack, the divider and "New Stack…" make three actions.
  ASSERT_EQ(add->actions().size(), 3);
  EXPECT_EQ(add->actions()[0]->text(), "Research");
  EXPECT_TRUE(add->actions()[1]->isSeparator());
  EXPECT_NE(menu->findChild<QAction*>("removeFromStack"), nullptr);
  delete menu;
}

// The description grows from one line to three with what is typed, and scrolls only past three.
TEST_F(SkillsViewTest, TheStackDescriptionGrowsToThreeLinesThenScrolls) {
  QMenu* menu = view_->makeSkillMenu(skill("Custom"), view_);
  menu->findChild<QMenu*>("addToStackMenu")->actions()[0]->trigger();
  delete menu;
  auto* sheet = dynamic_cast<StackNameSheet*>(overlay().content());
  ASSERT_NE(sheet, nullptr);
  auto* field = sheet->findChild<QPlainTextEdit*>("stackDescriptionField");
  ASSERT_NE(field, nullptr);
  std::vector<int> heights;
  QString text;
  for (int lines = 1; lines <= 4; ++lines) {
    SCOPED_TRACE(lines);
    text += lines == 1 ? QStringLiteral("line 1") : QStringLiteral("\nline %1").arg(lines);
    field->setPlainText(text);
    QCoreApplication::processEvents();
    // Read after the events have run, since the field gets its new height through the layout. The
    // four heights are compared once the loop is done.
    heights.push_back(field->height());
    QScrollBar* bar = field->verticalScrollBar();
    // A maximum of 0 means that the scroll bar has nowhere to go, so the whole text fits.
    if (lines <= 3) {
      EXPECT_EQ(bar->maximum(), 0) << "every line shows";
      EXPECT_FALSE(bar->isVisible());
    } else {
      EXPECT_GT(bar->maximum(), 0) << "the fourth line scrolls";
    }
  }
  // One, two and three lines each make the field taller; the fourth leaves it at the height of
  // three.
  EXPECT_LT(heights[0], heights[1]);
  EXPECT_LT(heights[1], heights[2]);
  EXPECT_EQ(heights[2], heights[3]);
  // A long line wraps rather than scrolling sideways, and counts as the lines it takes.
  field->setPlainText(QString(60, QChar('w')).replace(QStringLiteral("ww"), QStringLiteral("w ")));
  // The text is now sixty characters of "w w w …" in a single paragraph, with a place to break
  // after each letter. It must take more than one line, yet no more than three, as nothing is left
  // to scroll.
  QCoreApplication::processEvents();
  EXPECT_GT(field->height(), heights[0]);
  EXPECT_EQ(field->verticalScrollBar()->maximum(), 0);
}

}  // namespace
}  // namespace varno
