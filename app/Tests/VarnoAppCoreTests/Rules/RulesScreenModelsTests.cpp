/*
 * Tests the list, inspector and export models of the rules screens against a real rule manager,
 * with files on disk. library() writes the rule files and their state file and then loads them,
 * after which a test acts through a model and checks both its texts and the files. Reloading gives
 * the rules new ids, so tests look a rule up again by filename with rule() after anything that
 * reloads. Folder choices go through chooser(), which answers from answer_ instead of opening a
 * dialog.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Managers/Rules/SystemRuleManager.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "Trash/FakeTrash.hpp"
#include "VarnoControlPlane/InMemoryUserDefaults.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "VarnoTestSupport/TestText.hpp"
#include "ViewModels/Rules/RuleInspectorModel.hpp"
#include "ViewModels/Rules/RulesExportModel.hpp"
#include "ViewModels/Rules/RulesListModel.hpp"
#include "ViewModels/Shell/AppModel.hpp"
#include "ViewModels/Shell/SelectionByName.hpp"

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace varno {
namespace {

// The rules screens' models over a real rule library in a temporary home.
class RulesScreenModelsTest : public testing::TemporaryHomeTest {
 protected:
  void SetUp() override {
    TemporaryHomeTest::SetUp();
    rules_ = home_ / ".agent/rules";
    fs::create_directories(rules_);
    manager_ = std::make_unique<SystemRuleManager>(home_, guard_);
    // Deleted rules go to the fake, so a test leaves the user's real trash alone.
    manager_->setTrash(&trash_);
  }

  // Writes the rules (file name and whether active) and loads the library.
  void library(const std::vector<std::pair<std::string, bool>>& rules) {
    // The JSON is put together by hand, so names must not need escaping. A length above 1 means
    // something follows the opening brace, and only then is a comma due.
    std::string state = "{";
    for (const auto& [name, active] : rules) {
      testing::writeText(rules_ / name, "text of " + name);
      if (state.size() > 1) state += ",";
      state +=
          "\"" + name + "\":{\"isActive\":" + (active ? "true" : "false") + ",\"isGlobal\":true}";
    }
    testing::writeText(home_ / ".agent/rules_state.json", state + "}");
    // The files were written behind the manager's back, so it has to be told to read them.
    manager_->loadRules();
  }

  // Returns a reference into the manager's list, so it should not be held across a reload. An
  // unknown name throws, which fails the test at once.
  const SystemRule& rule(const std::string& name) const {
    for (const auto& rule : manager_->rules()) {
      if (rule.filename == name) return rule;
    }
    throw std::runtime_error("no rule " + name);
  }

  static std::vector<std::string> names(const std::vector<SystemRule>& rules) {
    std::vector<std::string> result;
    for (const auto& rule : rules) result.push_back(rule.filename);
    return result;
  }

  // A folder chooser that records what it was asked and answers `answer`.
  ChooseFolder chooser() {
    // Reads answer_ at the time of the call, so a test can change it after building a model. An
    // empty answer stands for a cancelled dialog.
    return [this](const FolderRequest& request) {
      askedButton_ = request.buttonTitle;
      askedMessage_ = request.message;
      return answer_;
    };
  }

  fs::path rules_;
  SelfWriteGuard guard_;
  testing::FakeTrash trash_;
  std::unique_ptr<SystemRuleManager> manager_;
  std::optional<fs::path> answer_;
  std::string askedButton_;
  std::string askedMessage_;
};

TEST_F(RulesScreenModelsTest, ListFiltersByNameOrEditorAndShowsEachRule) {
  library({{"a.md", true}, {"steering-notes.md", false}, {"team kiro.md", true}, {"b.md", true}});
  std::optional<std::string> selection;
  // The model keeps no selection of its own; it reads and writes the test's variable through these
  // two functions.
  RulesListModel model(*manager_, {[&] { return selection; }, [&](auto id) { selection = id; }});

  // A search of nothing but white space counts as no search.
  EXPECT_EQ(model.visibleRules(" \t ").size(), 4u);
  // Case is ignored. "team kiro.md" matches by its name, and "steering-notes.md", whose name has
  // no "kiro" in it, by its editor.
  EXPECT_THAT(names(model.visibleRules("KIRO")), ElementsAre("steering-notes.md", "team kiro.md"));
  // Other searches are not trimmed: no name has a space after "kiro", while "m " is found inside
  // "team kiro.md".
  EXPECT_THAT(names(model.visibleRules("kiro ")), IsEmpty());
  EXPECT_THAT(names(model.visibleRules("m ")), ElementsAre("team kiro.md"));
  EXPECT_TRUE(model.showsEmptyState("nothing"));

  const auto active = RulesListModel::item(rule("a.md"));
  EXPECT_EQ(active.symbol, "doc.text.fill");
  EXPECT_EQ(active.symbolTint, RulesTint::accent);
  EXPECT_EQ(active.editor, "Generic");
  // The content "text of a.md" has 12 characters, which the estimate shows as 3 tokens.
  EXPECT_EQ(active.tokens, "3 tok");
  EXPECT_EQ(active.activeHelp, "Active \u2014 counted toward the budget");

  model.setActive(rule("a.md").id, false);
  const auto inactive = RulesListModel::item(rule("a.md"));
  EXPECT_EQ(inactive.symbol, "doc.text");
  EXPECT_EQ(inactive.symbolTint, RulesTint::secondary);
  EXPECT_EQ(inactive.activeHelp, "Inactive");
  // The switch must reach the state file as well, or it would be lost at the next load.
  EXPECT_NE(readFile(home_ / ".agent/rules_state.json").find(R"("a.md":{"isActive":false)"),
            std::string::npos);
}

TEST_F(RulesScreenModelsTest, ASearchThatLeavesOutEveryRuleSaysSoInsteadOfTheEmptyLibrary) {
  struct Case {
    std::vector<std::pair<std::string, bool>> library;
    std::string search;
    std::string title;
    std::string symbol;
    std::string description;
  };
  const std::string emptyLibrary(RulesListModel::emptyDescription);
  // An empty library says so even during a search. The last case keeps its trailing space, which
  // is why it misses a.md, and the message quotes the search exactly as typed.
  const std::vector<Case> cases = {
      {{}, "", "No Rules", "doc.text", emptyLibrary},
      {{}, "kiro", "No Rules", "doc.text", emptyLibrary},
      {{{"a.md", true}}, "zzz", "No Matches", "magnifyingglass", "No rules match \u201czzz\u201d."},
      {{{"a.md", true}},
       "A.md ",
       "No Matches",
       "magnifyingglass",
       "No rules match \u201cA.md \u201d."},
  };
  for (const auto& c : cases) {
    // The cases share one home, so the files of the previous case have to go before the next
    // library is written.
    fs::remove_all(rules_);
    fs::create_directories(rules_);
    library(c.library);
    RulesListModel model(*manager_, {});
    const auto empty = model.emptyState(c.search);
    EXPECT_TRUE(model.showsEmptyState(c.search)) << c.search;
    EXPECT_EQ(empty.title, c.title) << c.search;
    EXPECT_EQ(empty.symbol, c.symbol) << c.search;
    EXPECT_EQ(empty.description, c.description) << c.search;
  }
}

TEST_F(RulesScreenModelsTest, DeleteClearsTheSelectionFirstAndThePlaceholderCounts) {
  library({{"a.md", true}, {"b.md", true}});
  std::optional<std::string> selection = rule("a.md").id;
  std::vector<std::optional<std::string>> selectionAtDelete;
  RulesListModel model(*manager_, {[&] { return selection; }, [&](auto id) { selection = id; }});
  EXPECT_EQ(model.selectedRule()->filename, "a.md");
  EXPECT_EQ(model.placeholderSummary(), "2 rules");

  // Notes the selection at each change the manager reports. The first note shows whether the
  // selection was cleared before the deletion or after it.
  manager_->addObserver([&] { selectionAtDelete.push_back(selection); });
  model.deleteRule(rule("a.md").id);
  EXPECT_FALSE(selection);
  // Must stop the test here, since front() on an empty vector is undefined.
  ASSERT_FALSE(selectionAtDelete.empty());
  EXPECT_FALSE(selectionAtDelete.front()) << "cleared before the library changed";
  EXPECT_EQ(model.placeholderSummary(), "1 rule");

  selection = rule("b.md").id;
  // The selection still holds the id from before this reload, so it no longer finds b.md although
  // the file is unchanged.
  manager_->loadRules();
  EXPECT_FALSE(model.selectedRule()) << "a reload makes new ids";
}

TEST_F(RulesScreenModelsTest, InspectorKeepsTheDraftPerRuleAndSavesIt) {
  library({{"a.md", true}, {"b.md", true}});
  bool deleted = false;
  RuleInspectorModel model(
      *manager_, [&] { deleted = true; }, chooser());
  model.show(rule("a.md"));
  EXPECT_EQ(model.title(), "a.md");
  EXPECT_EQ(model.subtitle(), "3 tok");
  EXPECT_EQ(model.draftContent(), "text of a.md");
  // Saving depends on the draft differing from the rule's text, not on whether it was touched:
  // typing the old text back below turns it off again.
  EXPECT_FALSE(model.isSaveEnabled());

  model.setDraftContent("edited");
  EXPECT_TRUE(model.isSaveEnabled());
  model.setDraftContent("text of a.md");
  EXPECT_FALSE(model.isSaveEnabled());
  model.setDraftContent("edited");
  model.setEditorExpanded(true);
  EXPECT_FALSE(model.showsSwitchAndDeploy());
  EXPECT_FALSE(model.scrollsContent());

  model.show(rule("a.md"));
  EXPECT_EQ(model.draftContent(), "edited") << "a refresh keeps the edit in progress";
  EXPECT_TRUE(model.editorExpanded());
  // Showing another rule drops both the draft and the expanded editor; showing the same one again,
  // as above, keeps them.
  model.show(rule("b.md"));
  EXPECT_EQ(model.draftContent(), "text of b.md");
  EXPECT_FALSE(model.editorExpanded());
  model.show(rule("a.md"));
  EXPECT_EQ(model.draftContent(), "text of a.md") << "the abandoned edit is gone";

  model.setDraftContent("saved text");
  model.save();
  EXPECT_EQ(readFile(rules_ / "a.md"), "saved text");
  // The model still holds the id from before the save, so this reaches no rule. Only after show()
  // has passed in the reloaded rule does the switch work.
  model.setActive(false);
  EXPECT_TRUE(rule("a.md").isActive) << "the save reloaded the library: the old id is gone";
  model.show(rule("a.md"));
  model.setActive(false);
  EXPECT_FALSE(rule("a.md").isActive);
  model.deleteRule();
  EXPECT_TRUE(deleted);
}

TEST_F(RulesScreenModelsTest, InspectorDeploysIntoTheChosenFolder) {
  library({{"notes.md", true}});
  RuleInspectorModel model(*manager_, {}, chooser());
  model.show(rule("notes.md"));
  EXPECT_EQ(model.deployExplanation(),
            "Use the Deploy button below to copy this rule into a workspace using Generic's "
            "convention.");

  // answer_ is still empty, so the dialog is asked for and then cancelled.
  model.deploy();
  EXPECT_EQ(askedButton_, "Deploy Here");
  EXPECT_EQ(askedMessage_, "Choose a workspace folder to deploy \u201cnotes.md\u201d.");
  EXPECT_FALSE(model.deployNote()) << "a cancelled choice changes nothing";

  // The folder does not exist yet, and deploying creates it. The path ends in a slash, which gives
  // it an empty filename, yet the note must still say "proj".
  answer_ = home_ / "proj/";
  model.deploy();
  EXPECT_EQ(model.deployNote(), "Deployed to proj.");
  EXPECT_EQ(model.deployNoteTint(), RulesTint::secondary);
  EXPECT_EQ(readFile(home_ / "proj/notes.md"), "text of notes.md");

  // Nothing written: the note says so, in red, instead of claiming a deploy.
  fs::create_directories(home_ / "blocked/notes.md");
  answer_ = home_ / "blocked";
  model.deploy();
  ASSERT_TRUE(model.deployNote());
  EXPECT_THAT(*model.deployNote(), StartsWith("Couldn't deploy to blocked: "));
  EXPECT_EQ(model.deployNoteTint(), RulesTint::red);
  EXPECT_TRUE(fs::is_directory(home_ / "blocked/notes.md"));
}

TEST_F(RulesScreenModelsTest, TheSameFileAfterAReloadKeepsTheEditAndTheSelection) {
  library({{"a.md", true}, {"b.md", true}});
  InMemoryUserDefaults defaults;
  AppModel app(defaults);
  // Carries the app's selection over a reload: it finds the selected file again by name and
  // selects its new id.
  const auto selection = SelectionByName::forRules(app, *manager_);
  RuleInspectorModel model(*manager_, {}, chooser());
  app.setSelectedRuleID(rule("a.md").id);
  model.show(rule("a.md"));
  model.setEditorExpanded(true);
  model.setDraftContent("unsaved");

  // A change made elsewhere reloads the library: new ids, the same file.
  manager_->loadRules();
  EXPECT_EQ(app.selectedRuleID(), rule("a.md").id);
  // The id differs from the one shown before, but the filename is the same, so this counts as the
  // same rule and the edit stays.
  model.show(rule("a.md"));
  EXPECT_EQ(model.draftContent(), "unsaved");
  EXPECT_TRUE(model.editorExpanded());

  model.save();
  EXPECT_EQ(app.selectedRuleID(), rule("a.md").id) << "the saved rule stays selected";
  model.show(rule("a.md"));
  // The draft now equals the saved text, so nothing is left to save.
  EXPECT_FALSE(model.isSaveEnabled());

  // With no edit in progress the reloaded text is shown.
  testing::writeText(rules_ / "a.md", "changed elsewhere");
  manager_->loadRules();
  model.show(rule("a.md"));
  EXPECT_EQ(model.draftContent(), "changed elsewhere");

  // Deleted through the manager and not the list model. No file of that name is left to select, so
  // the selection is cleared.
  manager_->deleteRule(rule("a.md").id);
  EXPECT_EQ(app.selectedRuleID(), std::nullopt);
}

TEST_F(RulesScreenModelsTest, ExportOpensWithTheActiveRulesAndCountsThem) {
  library({{"a.md", true}, {"b.md", false}, {"c.md", true}, {"d.md", false}, {"e.md", true}});
  RulesExportModel model(*manager_, chooser());
  // The picker starts with the active rules ticked: a, c and e out of five.
  EXPECT_EQ(model.countLine(), "3 of 5 selected");
  EXPECT_EQ(model.exportButtonTitle(), "Export 3\u2026");
  model.selectAll();
  EXPECT_EQ(model.countLine(), "5 of 5 selected");
  model.selectActive();
  EXPECT_EQ(model.countLine(), "3 of 5 selected");
  model.selectNone();
  EXPECT_FALSE(model.isExportEnabled());
  EXPECT_EQ(model.exportButtonTitle(), "Export 0\u2026");

  // A tick is separate from the active state: b.md is exported while it stays inactive.
  model.setTicked("b.md", true);
  EXPECT_EQ(model.rows()[1].filename, "b.md");
  EXPECT_TRUE(model.rows()[1].isTicked);
  EXPECT_FALSE(model.rows()[1].isActive);
  model.runExport();
  EXPECT_EQ(askedButton_, "Export Here");
  EXPECT_EQ(askedMessage_, "Choose a folder to export 1 rule into.");
  EXPECT_FALSE(model.result()) << "a cancelled choice stays in the picker";

  answer_ = home_ / "out";
  // Exporting does not create the chosen folder, unlike deploying, so it has to exist first.
  fs::create_directories(*answer_);
  model.runExport();
  ASSERT_TRUE(model.result());
  EXPECT_EQ(model.resultHeadline(), "Exported 1 rule");
  EXPECT_FALSE(model.failedLine());
  EXPECT_EQ(model.resultSymbol(), "checkmark.circle.fill");
  EXPECT_EQ(readFile(home_ / "out/b.md"), "text of b.md");
}

TEST_F(RulesScreenModelsTest, ExportReportsEveryFailedCopy) {
  library({{"a.md", true}, {"b.md", true}});
  RulesExportModel model(*manager_, chooser());
  answer_ = home_ / "missing-folder";
  model.runExport();
  EXPECT_EQ(model.resultHeadline(), "Exported 0 rules");
  // The folder is missing, so each copy fails. The export goes on after the first failure and
  // names both files.
  EXPECT_EQ(model.failedLine(), "Couldn't copy: a.md, b.md");
  EXPECT_EQ(model.resultSymbol(), "exclamationmark.triangle.fill");
  EXPECT_EQ(model.resultTint(), RulesTint::orange);
}

TEST_F(RulesScreenModelsTest, ExportTicksSurviveAReload) {
  library({{"a.md", true}, {"b.md", false}});
  RulesExportModel model(*manager_, chooser());
  int told = 0;
  model.addObserver([&] { ++told; });
  // Changed directly on disk, so the model learns of it only through the reload. The rows are then
  // b.md, which is inactive, and the new c.md, which starts without a tick.
  fs::remove(rules_ / "a.md");
  testing::writeText(rules_ / "c.md", "new");
  manager_->loadRules();
  EXPECT_GT(told, 0);
  EXPECT_EQ(model.countLine(), "0 of 2 selected") << "a.md is gone, so it is not counted";

  testing::writeText(rules_ / "a.md", "back");
  manager_->loadRules();
  // The tick on a.md was remembered by filename while the file was gone, so it counts again once
  // the file returns.
  EXPECT_EQ(model.countLine(), "1 of 3 selected");
  answer_ = home_ / "out";
  fs::create_directories(*answer_);
  model.runExport();
  EXPECT_EQ(model.resultHeadline(), "Exported 1 rule");
  // The copy has the text of the returned file, not the one from when it was ticked.
  EXPECT_EQ(readFile(home_ / "out/a.md"), "back");
}

}  // namespace
}  // namespace varno
