/*
 * Checks the rows, buttons, previews and result lines that the sync model offers for a client's
 * rules file, and the file changes behind them. The fixture puts a fresh model over the base
 * fixture's injector and rules library, and the tests change files through writeText and saveRule,
 * call toggle, inject or remove, then ask for the row again. Expected values depend on the order
 * of these calls, because the badge, the result line and the refresh token all follow from what
 * was done before.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "Rules/RulesInjectorFixture.hpp"
#include "VarnoTestSupport/TestText.hpp"
#include "ViewModels/Rules/RulesSyncModel.hpp"

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace varno {
namespace {

using Button = RulesSyncModel::Button;
using ButtonAction = RulesSyncModel::ButtonAction;
using testing::writeText;

class RulesSyncModelTest : public testing::RulesInjectorTest {
 protected:
  // The base SetUp has to run first, since the model is built from the injector_ and rules_ that
  // it is handed here.
  void SetUp() override {
    RulesInjectorTest::SetUp();
    model_ = std::make_unique<RulesSyncModel>(*injector_, *rules_);
  }

  // Returns a copy, so a row fetched earlier does not follow later changes; the tests call this
  // again after a toggle, an action or a file write. An unknown id throws and ends the test.
  RulesSyncModel::Row row(const std::string& id) const {
    for (auto& row : model_->rows()) {
      if (row.id == id) return row;
    }
    throw std::runtime_error("no row " + id);
  }

  // Dereferences the newest backup without a check, so call it only after an action that made one.
  std::string newestBackupName() const {
    return injector_->backups().mostRecent(claude_.path)->filename().string();
  }

  std::unique_ptr<RulesSyncModel> model_;
};

// The two flags tell the buttons apart: Inject and Update carry true and true, Re-inject false and
// false, Remove false and true.
const Button kInject{"Inject", true, true, ButtonAction::inject};
const Button kRemove{"Remove", false, true, ButtonAction::remove};

TEST_F(RulesSyncModelTest, RowsFollowEachClientsFileInTargetOrder) {
  std::vector<std::string> ids;
  for (const auto& row : model_->rows()) ids.push_back(row.id);
  EXPECT_THAT(ids, ElementsAre("Codex", "Antigravity", "ClaudeCode", "Windsurf", "ZCode"));

  model_->toggle("Codex");
  const auto codex = row("Codex");
  EXPECT_EQ(codex.badge, (RulesSyncModel::Badge{"N/A", RulesTint::secondary}));
  EXPECT_FALSE(codex.showsControls);
  EXPECT_THAT(codex.buttons, IsEmpty());
  EXPECT_FALSE(codex.preview) << "a missing client's open preview stays hidden";
  EXPECT_EQ(codex.path, "~/.codex/AGENTS.md");

  auto claude = row("ClaudeCode");
  EXPECT_EQ(claude.displayName, "Claude Code");
  EXPECT_EQ(claude.badge, (RulesSyncModel::Badge{"Not found", RulesTint::secondary}));
  EXPECT_THAT(claude.buttons, ElementsAre(kInject));
  EXPECT_EQ(claude.previewToggleTitle, "Preview");
  EXPECT_EQ(claude.previewToggleSymbol, "chevron.right");
  EXPECT_FALSE(claude.preview);

  model_->toggle("ClaudeCode");
  claude = row("ClaudeCode");
  EXPECT_EQ(claude.previewToggleTitle, "Hide preview");
  EXPECT_EQ(claude.previewToggleSymbol, "chevron.down");
  ASSERT_TRUE(claude.preview);
  EXPECT_EQ(claude.preview->summary, "Will create the file with the managed block.");
  EXPECT_EQ(claude.preview->newBlock, injector_->preview(claude_).newBlock);

  // 1023 is the largest size still written in bytes; one more would read "1 KB". The model is not
  // told about this write, so the next row has to reflect the file as it is now.
  writeText(claude_.path, std::string(1023, 'x'));
  EXPECT_EQ(row("ClaudeCode").badge, (RulesSyncModel::Badge{"Not injected", RulesTint::blue}));
  EXPECT_EQ(row("ClaudeCode").preview->summary,
            "Will append a managed block, preserving 1023 bytes of your existing rules.");
}

TEST_F(RulesSyncModelTest, InjectUpdateAndRemoveNameTheNewestBackup) {
  saveRule("a.md", "Alpha\n");
  // These 12 bytes are the user's own text, and the preview below must count exactly them and not
  // the block.
  writeText(claude_.path, "My own notes");
  model_->toggle("ClaudeCode");
  int told = 0;
  model_->addObserver([&] { ++told; });

  model_->inject("ClaudeCode");
  EXPECT_THAT(newestBackupName(), ::testing::StartsWith("CLAUDE.md.bak-"));
  auto claude = row("ClaudeCode");
  ASSERT_TRUE(claude.result);
  EXPECT_EQ(*claude.result,
            (RuleActionResult{false, "Injected \u2014 backed up to " + newestBackupName() +
                                         ". Restart Claude Code to pick it up."}));
  // The token goes up by one with each action that succeeds: 1 here, 3 after the update and the
  // removal, and still 0 after a failed action.
  EXPECT_EQ(model_->refreshToken(), 1);
  EXPECT_GE(told, 1);
  EXPECT_EQ(claude.badge, (RulesSyncModel::Badge{"Injected", RulesTint::green}));
  EXPECT_THAT(claude.buttons,
              ElementsAre(Button{"Re-inject", false, false, ButtonAction::inject}, kRemove));
  ASSERT_TRUE(claude.preview) << "the open preview survives the action";
  EXPECT_EQ(claude.preview->summary,
            "Will update the existing managed block. Preserves 12 bytes of your content outside "
            "the block.");

  // Editing a rule changes the text the block should hold while the client's file keeps the old
  // block, which makes it stale.
  saveRule("a.md", "Alpha, edited\n");
  claude = row("ClaudeCode");
  EXPECT_EQ(claude.badge, (RulesSyncModel::Badge{"Stale", RulesTint::orange}));
  EXPECT_THAT(claude.buttons,
              ElementsAre(Button{"Update", true, true, ButtonAction::inject}, kRemove));
  model_->inject("ClaudeCode");
  EXPECT_EQ(row("ClaudeCode").status, RuleSyncStatus::injected);

  model_->remove("ClaudeCode");
  // newestBackupName() is asked after the removal, so the message must name the backup that the
  // removal itself made.
  EXPECT_EQ(model_->results().at("ClaudeCode").message,
            "Removed the managed block \u2014 backed up to " + newestBackupName() +
                ". Your own rules are intact.");
  EXPECT_EQ(row("ClaudeCode").status, RuleSyncStatus::notInjected);
  EXPECT_EQ(model_->refreshToken(), 3);
}

TEST_F(RulesSyncModelTest, FirstInjectWithoutAFileNamesNoBackupAndUpdatePreservesNothing) {
  // With no file there is nothing to back up, so the message leaves that part out. The new file
  // then holds nothing outside the block, so the preview leaves out its "Preserves" sentence.
  model_->inject("ClaudeCode");
  EXPECT_EQ(model_->results().at("ClaudeCode").message,
            "Injected. Restart Claude Code to pick it up.");
  model_->toggle("ClaudeCode");
  EXPECT_EQ(row("ClaudeCode").preview->summary, "Will update the existing managed block.");
}

TEST_F(RulesSyncModelTest, AFailedActionShowsTheErrorAndChangesNothing) {
  // These bytes are not valid UTF-8, so the file exists but cannot be read as text; its badge
  // still reads "Not found".
  const std::string bytes("\xff\xfe", 2);
  writeText(claude_.path, bytes);
  EXPECT_EQ(row("ClaudeCode").badge.label, "Not found");
  model_->inject("ClaudeCode");
  const auto result = model_->results().at("ClaudeCode");
  EXPECT_EQ(result, (RuleActionResult{
                        true, "Couldn't read CLAUDE.md; left it untouched to avoid data loss."}));
  EXPECT_EQ(RulesSyncModel::resultSymbol(result), "exclamationmark.triangle.fill");
  EXPECT_EQ(RulesSyncModel::resultSymbolTint(result), RulesTint::red);
  EXPECT_EQ(RulesSyncModel::resultMessageTint(result), RulesTint::red);
  EXPECT_EQ(model_->refreshToken(), 0);
  EXPECT_EQ(readFile(claude_.path), bytes);
  EXPECT_EQ(row("ClaudeCode").badge.label, "Not found");

  // The next action clears the old line before it runs.
  fs::remove(claude_.path);
  model_->inject("ClaudeCode");
  EXPECT_FALSE(model_->results().at("ClaudeCode").isError);
  EXPECT_EQ(RulesSyncModel::resultMessageTint(model_->results().at("ClaudeCode")),
            RulesTint::secondary);
}

TEST_F(RulesSyncModelTest, HeaderCountsActiveRulesAndFollowsTheLibrary) {
  int told = 0;
  model_->addObserver([&] { ++told; });
  EXPECT_EQ(model_->headerCaption(), "0 active rules will be written into the managed block.");
  saveRule("a.md", "Alpha\n");
  EXPECT_EQ(model_->headerCaption(), "1 active rule will be written into the managed block.");
  EXPECT_GE(told, 1);
  saveRule("b.md", "Beta\n");
  EXPECT_EQ(model_->headerCaption(), "2 active rules will be written into the managed block.");
}

TEST(RulesSyncModelTexts, SizesAndPaths) {
  // Sizes from 1024 up are rounded to the nearest KB, halves upwards: 2559 / 1024 is just under
  // 2.5 and gives 2, while 2560 / 1024 is 2.5 and gives 3. There is no singular "byte" and no step
  // to MB.
  const std::vector<std::pair<std::int64_t, std::string>> sizes{
      {0, "0 bytes"}, {1, "1 bytes"}, {1023, "1023 bytes"}, {1024, "1 KB"},
      {1536, "2 KB"}, {2559, "2 KB"}, {2560, "3 KB"},       {1048576, "1024 KB"}};
  for (const auto& [bytes, text] : sizes) EXPECT_EQ(RulesSyncModel::byteString(bytes), text);

  testing::TemporaryHome home;
  const std::string root = home.home().string();
  EXPECT_EQ(RulesSyncModel::prettyPath(home.home() / ".claude/CLAUDE.md"), "~/.claude/CLAUDE.md");
  EXPECT_EQ(RulesSyncModel::prettyPath(home.home()), "~");
  // A sibling folder whose name merely begins with the home path must stay as it is; a bare prefix
  // test would turn it into "~2/CLAUDE.md".
  EXPECT_EQ(RulesSyncModel::prettyPath(root + "2/CLAUDE.md"), root + "2/CLAUDE.md");
  EXPECT_EQ(RulesSyncModel::prettyPath("/etc/rules.md"), "/etc/rules.md");
}

}  // namespace
}  // namespace varno
