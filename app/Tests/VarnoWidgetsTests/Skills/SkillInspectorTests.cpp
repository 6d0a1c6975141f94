/*
 * Drives the skill inspector inside a real main window and checks the widgets, the app model and
 * the skill files on disk against each other. The fixture writes two skill files and an install
 * record, loads them into the stores and lends those stores to the shell before the window is set
 * up. Tests then pick a skill through select(), which changes the selection in the app model, lets
 * pending work finish and looks the inspector up by object name. After a click that reaches the
 * stores, settle() has to run before the outcome is read.
 */
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "MainWindowTest.hpp"
#include "Managers/Skills/SkillCatalog.hpp"
#include "Managers/Skills/SkillStackStore.hpp"
#include "VarnoTestSupport/TestText.hpp"
#include "Views/Components/InspectorIsland.hpp"
#include "Views/Components/InspectorScaffold.hpp"
#include "Views/Components/TagChip.hpp"
#include "Views/Skills/SkillInspector.hpp"

namespace varno {
namespace {

using testing::readText;
using testing::writeText;

// The main window on the skills section over Alpha (tagged, installed from acme/tools, whose
// repository holds newer instructions) and Beta (written by hand, no tags); the repository is
// never reached.
class SkillInspectorViewTest : public testing::MainWindowTest {
 protected:
  // The order matters: the skill files exist before loadSkills() reads them, the install record
  // before the catalog is given its path, and both stores are in shell_ before the base SetUp
  // runs. main_ is used only after that.
  void SetUp() override {
    writeText(home_ / ".agent/skills/alpha.md",
              "<!--\ntitle: Alpha\nactive: true\ntags: pdf,docs\n-->\nReads PDF files.\n");
    writeText(home_ / ".agent/skills/beta.md",
              "<!--\ntitle: Beta\nactive: true\ntags: \n-->\nWrites reports.\n");
    skills_.loadSkills();
    // The two hashes differ ("a" installed, "b" latest), which is what makes Alpha's update button
    // show. Beta has no entry here, so its button stays hidden.
    writeText(home_ / "support/installed-skills-meta.json",
              R"({"alpha":{"owner":"acme","repo":"tools","skillId":"alpha",)"
              R"("installedHash":"a","latestHash":"b","lastChecked":0}})");
    catalog_ = std::make_unique<SkillCatalog>(
        home_ / "support/installed-skills-meta.json", std::nullopt, skills_, dispatcher_,
        [](const SkillListing&) { return std::optional<SkillDetail>(); });
    stacks_ = std::make_unique<SkillStackStore>(home_ / "support/skill-stacks.json", skills_,
                                                dispatcher_, SkillStackStore::Sources{});
    shell_.skillCatalog = catalog_.get();
    shell_.skillStacks = stacks_.get();
    MainWindowTest::SetUp();
    main_->appModel().setCurrentSection(AppSection::skills);
    main_->appModel().setInspectorVisible(true);
    settle();
  }

  // The base teardown goes first, then the waits let fetches still running end while the stores
  // they belong to exist.
  void TearDown() override {
    MainWindowTest::TearDown();
    catalog_->waitForFetches();
    stacks_->waitForFetches();
  }

  // Fetches are waited for first, so that what they hand to the dispatcher is there when
  // runPending() runs; Qt events come last, so the widgets catch up with the changed state.
  void settle() {
    catalog_->waitForFetches();
    stacks_->waitForFetches();
    dispatcher_.runPending();
    QCoreApplication::processEvents();
  }

  // Throws on an unknown title, so a mistake in a test fails there and doesn't go on as an empty
  // selection.
  std::string idOf(const std::string& title) const {
    for (const auto& skill : skills_.skills()) {
      if (skill.title == title) return skill.id;
    }
    throw std::runtime_error("no skill " + title);
  }

  // The result is null when the island holds no skill inspector, so tests assert on it before use.
  // The window keeps ownership.
  SkillInspector* select(const std::string& title) {
    main_->appModel().setSelectedSkillID(idOf(title));
    settle();
    return main_->inspectorIsland()->findChild<SkillInspector*>("skillInspector");
  }

  // Searches the whole subtree and gives null unless both the object name and the type match.
  template <typename T>
  static T* in(QWidget* inspector, const char* name) {
    return inspector->findChild<T*>(QString::fromLatin1(name));
  }

  // shell_ holds plain pointers to these two, and members of this class are destroyed before those
  // of the base class.
  std::unique_ptr<SkillCatalog> catalog_;
  std::unique_ptr<SkillStackStore> stacks_;
};

TEST_F(SkillInspectorViewTest, TypingInTheEditorEnablesSaveAndSaveRewritesTheFile) {
  auto* inspector = select("Alpha");
  ASSERT_NE(inspector, nullptr);
  auto* save = in<QPushButton>(inspector, "saveSkill");
  auto* update = in<QPushButton>(inspector, "updateSkill");
  EXPECT_FALSE(save->isEnabled());
  EXPECT_TRUE(update->isVisible()) << "the repository holds newer instructions";
  EXPECT_EQ(update->text(), "Update");
  EXPECT_EQ(inspector->findChildren<TagChip*>("skillTag").size(), 2);

  QTest::mouseClick(in<QToolButton>(inspector, "markdownToggle"), Qt::LeftButton);
  auto* editor = in<QPlainTextEdit>(inspector, "markdownTextEditor");
  ASSERT_TRUE(editor->isVisible());
  // Without this the typed text would go in wherever the cursor stands, not after the existing
  // body.
  editor->moveCursor(QTextCursor::End);
  QTest::keyClicks(editor, "Forms too.");
  EXPECT_TRUE(save->isEnabled());
  QTest::mouseClick(save, Qt::LeftButton);
  settle();
  // The body already ended in a line break, so the typed words form a line of their own; the
  // header is unchanged and no final line break is added.
  EXPECT_EQ(readText(home_ / ".agent/skills/alpha.md"),
            "<!--\ntitle: Alpha\nactive: true\ntags: pdf,docs\n-->\nReads PDF files.\nForms too.");

  // The switch is saved with Save, not before.
  auto* active = in<QAbstractButton>(inspector, "skillActive");
  QTest::mouseClick(active, Qt::LeftButton);
  EXPECT_NE(readText(home_ / ".agent/skills/alpha.md").find("active: true"), std::string::npos);
  QTest::mouseClick(save, Qt::LeftButton);
  settle();
  EXPECT_NE(readText(home_ / ".agent/skills/alpha.md").find("active: false"), std::string::npos);
}

// The list's switch writes the file; the open inspector, untouched, shows the file as it is now,
// so Save stays off and never writes the old activation back. A typed draft stays the user's.
TEST_F(SkillInspectorViewTest, AnUneditedDraftFollowsTheFileAndATypedOneIsKept) {
  auto* inspector = select("Alpha");
  ASSERT_NE(inspector, nullptr);
  auto* save = in<QPushButton>(inspector, "saveSkill");
  auto* active = in<QAbstractButton>(inspector, "skillActive");
  ASSERT_TRUE(active->isChecked());

  skills_.setActive(false, {"Alpha"});  // what the list's switch does
  settle();
  EXPECT_NE(readText(home_ / ".agent/skills/alpha.md").find("active: false"), std::string::npos);
  EXPECT_FALSE(active->isChecked());
  EXPECT_FALSE(save->isEnabled());

  QTest::mouseClick(in<QToolButton>(inspector, "markdownToggle"), Qt::LeftButton);
  auto* editor = in<QPlainTextEdit>(inspector, "markdownTextEditor");
  editor->moveCursor(QTextCursor::End);
  QTest::keyClicks(editor, "Mine.");
  // The draft now has typed text but an untouched switch: the switch has to follow the file while
  // the text stays.
  skills_.setActive(true, {"Alpha"});
  settle();
  EXPECT_TRUE(active->isChecked());
  EXPECT_TRUE(editor->toPlainText().endsWith(QStringLiteral("Mine.")));
  EXPECT_TRUE(save->isEnabled());
  QTest::mouseClick(save, Qt::LeftButton);
  settle();
  // One save carries both: the activation taken from the file and the typed text. A draft still
  // holding the old "false" would have switched the skill off again.
  const auto text = readText(home_ / ".agent/skills/alpha.md");
  EXPECT_NE(text.find("active: true"), std::string::npos);
  EXPECT_NE(text.find("Mine."), std::string::npos);
}

TEST_F(SkillInspectorViewTest, TheExpandControlFillsTheInspectorWithTheEditor) {
  auto* inspector = select("Alpha");
  ASSERT_NE(inspector, nullptr);
  auto* scaffold = in<InspectorScaffold>(inspector, "inspectorScaffold");
  auto* details = in<QWidget>(inspector, "skillDetails");
  auto* markdown = in<QWidget>(inspector, "skillMarkdown");
  EXPECT_TRUE(scaffold->scrollsContent());
  EXPECT_TRUE(details->isVisible());

  QTest::mouseClick(in<QToolButton>(inspector, "markdownToggle"), Qt::LeftButton);
  // The layout has to run before the heights below mean anything.
  QCoreApplication::processEvents();
  EXPECT_FALSE(scaffold->scrollsContent());
  EXPECT_FALSE(details->isVisible());
  EXPECT_FALSE(in<QWidget>(inspector, "skillTags")->isVisible());
  // Multiplies before dividing, as 6 / 10 alone is 0 in integers: a scaffold 700 high gives 420,
  // so the editor must be at least 421.
  EXPECT_GT(markdown->height(), scaffold->height() * 6 / 10)
      << markdown->height() << " of " << scaffold->height();

  QTest::mouseClick(in<QToolButton>(inspector, "markdownToggle"), Qt::LeftButton);
  EXPECT_TRUE(scaffold->scrollsContent());
  EXPECT_TRUE(details->isVisible());
}

TEST_F(SkillInspectorViewTest, MovingTheSelectionKeepsTheSameInspectorAndDeleteClearsIt) {
  auto* inspector = select("Alpha");
  ASSERT_NE(inspector, nullptr);
  // Expanded on Alpha first, so that the check on Beta shows the move collapses the editor again.
  QTest::mouseClick(in<QToolButton>(inspector, "markdownToggle"), Qt::LeftButton);

  // The same pointer comes back, so whatever Alpha left in the inspector must be replaced: the
  // loaded id, the expansion, the tags and the update button.
  EXPECT_EQ(select("Beta"), inspector);
  EXPECT_EQ(inspector->model().loadedSkillID(), idOf("Beta"));
  EXPECT_FALSE(inspector->model().editorExpanded());
  EXPECT_FALSE(in<QWidget>(inspector, "skillTags")->isVisible()) << "Beta has no tags";
  EXPECT_FALSE(in<QPushButton>(inspector, "updateSkill")->isVisible());

  QTest::mouseClick(in<QPushButton>(inspector, "deleteSkill"), Qt::LeftButton);
  settle();
  EXPECT_EQ(main_->appModel().selectedSkillID(), std::nullopt);
  EXPECT_EQ(main_->inspectorRouting().route().kind, InspectorRoute::Kind::emptyState);
  // Even after the empty state was shown, the next selection brings back the same inspector
  // object.
  EXPECT_EQ(select("Alpha"), inspector);
}

}  // namespace
}  // namespace varno
