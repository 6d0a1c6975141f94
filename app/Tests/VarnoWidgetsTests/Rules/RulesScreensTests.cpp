/*
 * Drives the rules section, its inspector and its export and sync sheets with simulated clicks and
 * keys, then checks both what the widgets show and what is on disk. The fixture puts rule files
 * under a temporary home, loads them into the rule store and opens the main window on the rules
 * section. Tests find widgets by object name and rules by filename, because a reload of the
 * library gives a rule a new id. Sheets are opened from the command island and read back from the
 * overlay, and a stub stands in for the folder dialog.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <fstream>

#include "MainWindowTest.hpp"
#include "Managers/Rules/RulesInjector.hpp"
#include "VarnoTestSupport/TestText.hpp"
#include "Views/Components/FolderPicker.hpp"
#include "Views/Components/Sections/SelectableSectionView.hpp"
#include "Views/Components/ToggleSwitch.hpp"
#include "Views/Rules/RuleInspector.hpp"
#include "Views/Rules/RulesExportSheet.hpp"
#include "Views/Rules/RulesSyncSheet.hpp"
#include "Views/Rules/RulesView.hpp"
#include "Views/Shell/Island/CommandIsland.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

using testing::readText;
using testing::writeText;

// Answers every folder request with the folder the test set, or a cancel.
class AnsweringFolderPicker final : public FolderPicker {
 public:
  // Starts out empty, so a test that sets nothing acts out a cancelled dialog. An answer stays in
  // force for later requests until the test replaces it.
  std::optional<fs::path> chooseFolder(const FolderRequest&, QWidget*) override { return answer; }
  std::optional<fs::path> answer;
};

// The main window over a temporary home with a rule library, a rules injector over the clients'
// folders there, and a folder picker the test answers.
class RulesScreensTest : public testing::MainWindowTest {
 protected:
  // The injector and the picker go into shell_ and context_ before the base SetUp runs, and main_
  // is used only after it. Both are passed as plain pointers; the fixture keeps the ownership.
  void SetUp() override {
    fs::create_directories(home_ / ".agent/rules");
    injector_ = std::make_unique<RulesInjector>(rules_, skills_, storage_, dispatcher_);
    shell_.rulesInjector = injector_.get();
    context_.folderPicker = &picker_;
    MainWindowTest::SetUp();
    main_->appModel().setCurrentSection(AppSection::rules);
  }

  // Writes all the files first and loads once. Each file holds "text of " and its own name with no
  // line break at the end, which the later comparisons of file contents rely on.
  void addRules(const std::vector<std::string>& names) {
    for (const auto& name : names) writeText(home_ / ".agent/rules" / name, "text of " + name);
    rules_.loadRules();
  }

  // Looks the id up in the store on each call and returns a copy, so a caller can hold an old id
  // across a reload and compare it with the new one. An unknown name gives an empty string.
  std::string idOf(const std::string& name) const {
    for (const auto& rule : rules_.rules()) {
      if (rule.filename == name) return rule.id;
    }
    return {};
  }

  RulesView* view() const {
    return dynamic_cast<RulesView*>(main_->sectionView(AppSection::rules));
  }

  // Selects through the model instead of clicking a row, then looks the inspector up by name.
  RuleInspector* select(const std::string& name) {
    main_->appModel().setSelectedRuleID(idOf(name));
    return find<RuleInspector>("ruleInspector");
  }

  // Null stands for a missing button as well as for overlay content of another type, so callers
  // assert on the result before they use it.
  template <typename Sheet>
  Sheet* openSheet(const char* button) {
    auto* bubble = main_->commandIsland()->findChild<QAbstractButton*>(button);
    if (!bubble) return nullptr;
    QTest::mouseClick(bubble, Qt::LeftButton);
    return dynamic_cast<Sheet*>(overlay().content());
  }

  template <typename T>
  static T* in(QWidget* parent, const QString& name) {
    return parent->findChild<T*>(name);
  }

  // The label has the same name in each badge, so the search goes first to the client's own badge,
  // such as "statusBadge.Codex", and then inside it. The badge must exist; a missing label gives
  // an empty text.
  static QString badge(QWidget* sheet, const QString& client) {
    auto* label = in<QLabel>(in<QWidget>(sheet, "statusBadge." + client), "statusLabel");
    return label ? label->text() : QString();
  }

  std::unique_ptr<RulesInjector> injector_;
  AnsweringFolderPicker picker_;
};

// Covers two ways to change a rule: the switch in its row, which writes the state file at once,
// and the inspector's editor, which writes the rule file only on save.
TEST_F(RulesScreensTest, ARowsSwitchWritesTheStateAndSavingKeepsTheRuleInTheInspector) {
  addRules({"a.md", "b.md"});
  ASSERT_NE(view(), nullptr);
  QApplication::processEvents();
  auto* row = view()->section()->cell(idOf("a.md"));
  ASSERT_NE(row, nullptr);
  auto* toggle = row->findChild<ToggleSwitch*>("ruleActive");
  ASSERT_NE(toggle, nullptr);
  EXPECT_EQ(toggle->toolTip(), "Active \u2014 counted toward the budget");
  QTest::mouseClick(toggle, Qt::LeftButton);
  // The state file is matched as raw text, so this depends on compact JSON with isActive as the
  // first key of the rule.
  EXPECT_NE(readText(home_ / ".agent/rules_state.json").find(R"("a.md":{"isActive":false)"),
            std::string::npos);
  EXPECT_FALSE(rules_.rules().front().isActive);

  auto* inspector = select("b.md");
  ASSERT_NE(inspector, nullptr);
  auto* save = in<QPushButton>(inspector, "saveRule");
  // Save is enabled only while the draft differs from the saved text: off at first, on after "!",
  // off again after Backspace, on after " and more".
  EXPECT_FALSE(save->isEnabled());
  QTest::mouseClick(in<QToolButton>(inspector, "markdownToggle"), Qt::LeftButton);
  auto* editor = in<QPlainTextEdit>(inspector, "markdownTextEditor");
  // Without this the typed text would go in at the cursor's place instead of after "text of b.md".
  editor->moveCursor(QTextCursor::End);
  QTest::keyClicks(editor, "!");
  EXPECT_TRUE(save->isEnabled());
  QTest::keyClick(editor, Qt::Key_Backspace);
  EXPECT_FALSE(save->isEnabled()) << "the draft is the saved text again";
  QTest::keyClicks(editor, " and more");

  // Taken before the save, since the reload behind it replaces the id.
  const auto before = idOf("b.md");
  QTest::mouseClick(save, Qt::LeftButton);
  EXPECT_EQ(readText(home_ / ".agent/rules/b.md"), "text of b.md and more");
  EXPECT_NE(idOf("b.md"), before) << "the save reloaded the library";
  // The selection has to move to the new id. The same inspector pointer then shows that the widget
  // was kept, not built again.
  EXPECT_EQ(main_->appModel().selectedRuleID(), idOf("b.md"));
  EXPECT_EQ(find<RuleInspector>("ruleInspector"), inspector);
  EXPECT_TRUE(inspector->isVisible());
  EXPECT_FALSE(save->isEnabled());
  EXPECT_EQ(find<QWidget>("inspectorPlaceholder"), nullptr);
}

// The switched rule's row is built again: the keys stay with it, so Space turns that rule back
// and no other.
TEST_F(RulesScreensTest, SpaceAfterAClickedSwitchTurnsTheSameRule) {
  // The middle rule of three is switched, so a key that lands on either neighbour would show up as
  // that neighbour turned off. Each pass ends with all rules active, which gives the grid pass the
  // same start as the list pass.
  addRules({"a.md", "b.md", "c.md"});
  ASSERT_NE(view(), nullptr);
  for (const auto mode : {ViewMode::list, ViewMode::grid}) {
    SCOPED_TRACE(mode == ViewMode::list ? "row" : "card");
    main_->appModel().setViewMode(mode);
    main_->appModel().setSelectedRuleID(idOf("b.md"));
    QApplication::processEvents();
    // Looked up afresh on each call, because a pointer to the switch of the old row would not
    // outlive the rebuild.
    const auto toggle = [&] {
      QWidget* cell = view()->section()->cell(idOf("b.md"));
      return cell ? cell->findChild<ToggleSwitch*>("ruleActive") : nullptr;
    };
    ASSERT_NE(toggle(), nullptr);
    QTest::mouseClick(toggle(), Qt::LeftButton);
    QApplication::processEvents();
    // The second round lets events queued during the first one run before the focus is read.
    QApplication::processEvents();
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QWidget* cell = view()->section()->cell(idOf("b.md"));
    ASSERT_NE(cell, nullptr);
    // isAncestorOf is false for the widget itself, so focus on the cell and focus on something
    // inside it are tested apart.
    EXPECT_TRUE(cell == focus || cell->isAncestorOf(focus)) << focus->objectName().toStdString();
    QTest::keyClick(focus, Qt::Key_Space);
    QApplication::processEvents();
    // If Space had reached nothing, b.md would still be off; if it had reached another rule, that
    // one would be off too.
    for (const auto& rule : rules_.rules()) EXPECT_TRUE(rule.isActive) << rule.filename;
  }
}

// The same two labels serve both empty states, so they are found once and their text is read again
// after each change.
TEST_F(RulesScreensTest, ASearchThatMatchesNoRuleShowsTheNoMatchStateNotTheEmptyLibrary) {
  ASSERT_NE(view(), nullptr);
  auto* section = view()->section();
  auto* title = in<QLabel>(section, "sectionEmptyTitle");
  auto* description = in<QLabel>(section, "sectionEmptyDescription");
  ASSERT_NE(title, nullptr);
  ASSERT_NE(description, nullptr);
  EXPECT_EQ(title->text(), "No Rules");

  addRules({"notes.md"});
  // The library now holds one rule and the filter hides it: no items, yet the title must speak of
  // the search.
  main_->appModel().setSearchText("zzz");
  EXPECT_TRUE(section->items().empty());
  EXPECT_EQ(title->text(), "No Matches");
  EXPECT_EQ(description->text(), "No rules match \u201czzz\u201d.");

  main_->appModel().setSearchText("");
  EXPECT_EQ(section->items().size(), 1u);
}

TEST_F(RulesScreensTest, DeployShowsWhereItWroteOrWhyNothingWasWritten) {
  addRules({"notes.md"});
  auto* inspector = select("notes.md");
  ASSERT_NE(inspector, nullptr);
  auto* deploy = in<QPushButton>(inspector, "deployRule");
  auto* note = in<QLabel>(inspector, "ruleDeployNote");
  EXPECT_EQ(in<QLabel>(inspector, "ruleDeployExplanation")->text(),
            "Use the Deploy button below to copy this rule into a workspace using Generic's "
            "convention.");

  // The picker has no answer yet, which counts as a cancel.
  QTest::mouseClick(deploy, Qt::LeftButton);
  EXPECT_FALSE(note->isVisible()) << "a cancelled picker changes nothing";

  // The test does not create this folder itself. The note names only its last part, "proj", not
  // the whole path.
  picker_.answer = home_ / "proj";
  QTest::mouseClick(deploy, Qt::LeftButton);
  EXPECT_TRUE(note->isVisible());
  EXPECT_EQ(note->text(), "Deployed to proj.");
  EXPECT_EQ(readText(home_ / "proj/notes.md"), "text of notes.md");

  // A folder that takes no file of that name: nothing is written, and the note says so.
  fs::create_directories(home_ / "taken/notes.md");
  picker_.answer = home_ / "taken";
  QTest::mouseClick(deploy, Qt::LeftButton);
  // Only the start is compared, since the reason after the colon can vary.
  EXPECT_TRUE(note->text().startsWith("Couldn't deploy to taken: ")) << note->text().toStdString();
}

// Opens the sheet twice: over an empty library, where there is nothing to run, and over two rules
// with one switched off.
TEST_F(RulesScreensTest, ExportCountsTheTicksAndReportsWhatWasCopied) {
  auto* empty = openSheet<RulesExportSheet>("exportRulesButton");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->size(), QSize(460, 540));
  EXPECT_EQ(in<QLabel>(empty, "rulesExportCount")->text(), "0 of 0 selected");
  auto* run = in<QPushButton>(empty, "rulesExportRun");
  EXPECT_EQ(run->text(), "Export 0\u2026");
  EXPECT_FALSE(run->isEnabled());
  QTest::mouseClick(in<QPushButton>(empty, "rulesExportCancel"), Qt::LeftButton);
  EXPECT_FALSE(overlay().isPresenting());

  addRules({"a.md", "b.md"});
  // Copies the last rule, b.md, clears its flag and hands the copy to the store, which leaves a.md
  // as the only active rule.
  rules_.updateRule([&] {
    auto rule = rules_.rules().back();
    rule.isActive = false;
    return rule;
  }());
  auto* sheet = openSheet<RulesExportSheet>("exportRulesButton");
  ASSERT_NE(sheet, nullptr);
  // Active rules start ticked and inactive ones do not, hence 1 of 2, and only a.md reaches the
  // folder.
  EXPECT_EQ(in<QLabel>(sheet, "rulesExportCount")->text(), "1 of 2 selected");
  picker_.answer = home_ / "out";
  fs::create_directories(home_ / "out");
  QTest::mouseClick(in<QPushButton>(sheet, "rulesExportRun"), Qt::LeftButton);
  EXPECT_EQ(in<QLabel>(sheet, "rulesExportHeadline")->text(), "Exported 1 rule");
  EXPECT_FALSE(in<QLabel>(sheet, "rulesExportFailed")->isVisible());
  EXPECT_EQ(readText(home_ / "out/a.md"), "text of a.md");
  EXPECT_FALSE(fs::exists(home_ / "out/b.md"));
  // The sheet stays open after the run to report the result, with Done shown and Export hidden.
  auto* done = in<QPushButton>(sheet, "rulesExportDone");
  EXPECT_TRUE(done->isVisible());
  EXPECT_FALSE(in<QPushButton>(sheet, "rulesExportRun")->isVisible());
  QTest::mouseClick(done, Qt::LeftButton);
  EXPECT_FALSE(overlay().isPresenting());
}

TEST_F(RulesScreensTest, SyncInjectsBacksUpAndLeavesAnUnreadableFileAlone) {
  addRules({"a.md"});
  writeText(home_ / ".claude/CLAUDE.md", "# Mine\n");
  fs::create_directories(home_ / ".codex");
  // The bytes 0xff and 0xfe cannot occur in valid UTF-8, so this file exists but cannot be read as
  // text.
  const std::string foreign = "\xff\xfe# saved in another encoding\n";
  // The temporary stream closes at the end of the statement, so the bytes are on disk before the
  // sheet opens.
  std::ofstream(home_ / ".codex/AGENTS.md", std::ios::binary) << foreign;

  auto* sheet = openSheet<RulesSyncSheet>("rulesSyncButton");
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->size(), QSize(520, 560));
  EXPECT_EQ(in<QLabel>(sheet, "rulesSyncCaption")->text(),
            "1 active rule will be written into the managed block.");
  EXPECT_EQ(badge(sheet, "ClaudeCode"), "Not injected");
  EXPECT_EQ(badge(sheet, "Codex"), "Not found");
  EXPECT_EQ(badge(sheet, "ZCode"), "N/A");
  // A client marked "N/A" gets no inject button at all, not a disabled one.
  EXPECT_EQ(in<QWidget>(sheet, "injectButton.ZCode"), nullptr);

  QTest::mouseClick(in<QToolButton>(sheet, "previewToggle.ClaudeCode"), Qt::LeftButton);
  // The 7 bytes are "# Mine" with its 6 characters and the line break.
  EXPECT_EQ(in<QLabel>(sheet, "previewSummary.ClaudeCode")->text(),
            "Will append a managed block, preserving 7 bytes of your existing rules.");
  QTest::mouseClick(in<QPushButton>(sheet, "injectButton.ClaudeCode"), Qt::LeftButton);
  const auto message = in<QLabel>(sheet, "resultMessage.ClaudeCode")->text();
  // The name of the backup sits between the two checked parts, so the message is matched at its
  // start and its end.
  EXPECT_TRUE(message.startsWith("Injected \u2014 backed up to ")) << message.toStdString();
  EXPECT_TRUE(message.endsWith(". Restart Claude Code to pick it up.")) << message.toStdString();
  EXPECT_EQ(badge(sheet, "ClaudeCode"), "Injected");
  // The button is looked up again after the injection. It stays disabled as long as nothing has
  // changed since.
  auto* reinject = in<QPushButton>(sheet, "injectButton.ClaudeCode");
  EXPECT_EQ(reinject->text(), "Re-inject");
  EXPECT_FALSE(reinject->isEnabled());
  EXPECT_EQ(in<QPushButton>(sheet, "removeButton.ClaudeCode")->text(), "Remove");
  EXPECT_TRUE(in<QLabel>(sheet, "previewSummary.ClaudeCode")
                  ->text()
                  .startsWith("Will update the existing managed block."))
      << "the open preview is read again";

  QTest::mouseClick(in<QPushButton>(sheet, "injectButton.Codex"), Qt::LeftButton);
  EXPECT_EQ(in<QLabel>(sheet, "resultMessage.Codex")->text(),
            "Couldn't read AGENTS.md; left it untouched to avoid data loss.");
  EXPECT_EQ(badge(sheet, "Codex"), "Not found");
  // The refused injection must leave the file the same byte for byte.
  EXPECT_EQ(readText(home_ / ".codex/AGENTS.md"), foreign);
}

}  // namespace
}  // namespace varno
