/*
 * Checks that the managed block can be found in a client's rules file, compared with the composed
 * rules and cut out again without losing the user's own text. The first two tests cover the target
 * table and the pure text functions. The rest share a fixture that points one injector at a rules
 * file in a temporary home, so each expected status or removal follows from what the test wrote
 * there first.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Managers/Rules/ManagedRulesBlock.hpp"
#include "Managers/Rules/RuleTarget.hpp"
#include "Managers/Rules/RulesInjector.hpp"
#include "QuorlMCPStore/AtomicFile.hpp"
#include "VarnoControlPlane/ControlPlaneError.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "VarnoTestSupport/TestText.hpp"

namespace fs = std::filesystem;
using ::testing::ElementsAre;

namespace varno {
namespace {

using testing::writeText;

TEST(RuleTargets, FollowTheClientTableUnderTheHomeFolder) {
  testing::TemporaryHome home;
  // `all()` is given no folder, yet its paths must lie under the temporary home, so `home` has to
  // be constructed before this call.
  const auto rules = RuleTarget::all();
  std::vector<std::string> names;
  for (const auto& target : rules) names.push_back(target.displayName);
  // The order matters too: the checks below take Claude Code by its index, 1.
  EXPECT_THAT(names, ElementsAre("Antigravity", "Claude Code", "OpenAI Codex", "Windsurf"));
  EXPECT_EQ(rules[1].path, home.home() / ".claude/CLAUDE.md");
  EXPECT_EQ(rules[1].baseDir, home.home() / ".claude");
}

TEST(ManagedRulesBlock, TakingTheBlockOutKeepsTheUsersText) {
  const std::string begin(managedRulesBlock::kBeginMarker);
  const std::string end(managedRulesBlock::kEndMarker);
  struct Case {
    std::string text;
    std::string expected;
  };
  // Blank lines on both sides of the block collapse into one, and a block alone with CRLF line
  // ends leaves an empty text.
  const std::vector<Case> cases{
      {"# Mine\n\n" + begin + "\nrules\n" + end + "\n\nMore of mine\n", "# Mine\n\nMore of mine\n"},
      {"# Mine\n" + begin + "\nrules\n" + end + "\n", "# Mine\n"},
      {begin + "\nrules\n" + end + "\n# After\n", "# After\n"},
      {begin + "\r\nrules\r\n" + end, ""},
  };
  for (const auto& testCase : cases) {
    const auto block = managedRulesBlock::find(testCase.text);
    ASSERT_TRUE(block) << testCase.text;
    EXPECT_EQ(managedRulesBlock::withoutBlock(testCase.text, *block), testCase.expected);
  }
  // A begin marker counts only with an end marker after it and at the start of its line.
  EXPECT_FALSE(managedRulesBlock::find("# Mine\n" + begin + "\nno end\n"));
  EXPECT_FALSE(managedRulesBlock::find("text " + begin + "\n" + end + "\n"));
}

class RulesInjectorTest : public testing::TemporaryHomeTest {
 protected:
  void SetUp() override {
    TemporaryHomeTest::SetUp();
    // Built here and not in an initializer because the paths need `home_` after the base class has
    // set up.
    target_ = RuleTarget{"ClaudeCode", "Claude Code", "terminal", home_ / ".claude/CLAUDE.md",
                         home_ / ".claude"};
  }

  std::string withBlock(const std::string& body) const {
    return "# Mine\n\n" + std::string(managedRulesBlock::kBeginMarker) + "\n" + body + "\n" +
           std::string(managedRulesBlock::kEndMarker) + "\n";
  }

  RuleTarget target_;
  std::string body_ = "Rule one";
  // The lambda reads `body_` at each call, so a test changes the composed rules by assigning to
  // it.
  RulesInjector injector_{[this] { return body_; },
                          BackupRetention(5, std::chrono::seconds(2592000))};
};

TEST_F(RulesInjectorTest, StatusComparesTheBlockWithTheComposedBody) {
  EXPECT_EQ(injector_.status(target_), RulesTargetStatus::clientAbsent);
  fs::create_directories(target_.baseDir);
  EXPECT_EQ(injector_.status(target_), RulesTargetStatus::fileMissing);
  writeText(target_.path, "# Mine\n");
  EXPECT_EQ(injector_.status(target_), RulesTargetStatus::noManagedBlock);
  writeText(target_.path, withBlock("Rule one"));
  EXPECT_EQ(injector_.status(target_), RulesTargetStatus::blockCurrent);
  body_ = "Rule two";
  EXPECT_EQ(injector_.status(target_), RulesTargetStatus::blockDiffers);
  // The byte 0xff never occurs in UTF-8; status reports such a file as missing, while `remove`
  // throws on it.
  writeText(target_.path, "\xff\xfe not UTF-8");
  EXPECT_EQ(injector_.status(target_), RulesTargetStatus::fileMissing);
}

TEST_F(RulesInjectorTest, RemoveBacksUpThenWritesBackTheTextOutsideTheBlock) {
  const std::string before = withBlock("Rule one") + "\nAfter\n";
  writeText(target_.path, before);
  injector_.remove(target_);
  EXPECT_EQ(readFile(target_.path), "# Mine\n\nAfter\n");
  // A second instance finds the backup from the path alone, without the injector's state.
  const auto backup = BackupRetention(5, std::chrono::seconds(2592000)).mostRecent(target_.path);
  ASSERT_TRUE(backup);
  EXPECT_EQ(readFile(*backup), before);

  // Without a block, or without a file, nothing happens.
  injector_.remove(target_);
  EXPECT_EQ(readFile(target_.path), "# Mine\n\nAfter\n");
  fs::remove(target_.path);
  EXPECT_NO_THROW(injector_.remove(target_));
  EXPECT_FALSE(fs::exists(target_.path));
}

TEST_F(RulesInjectorTest, RemoveKeepsALinkedRulesFileALink) {
  const fs::path real = home_ / "dotfiles/CLAUDE.md";
  writeText(real, withBlock("Rule one"));
  fs::create_directories(target_.baseDir);
  fs::create_symlink(real, target_.path);
  injector_.remove(target_);
  // Writing a new file over the path itself would replace the link and leave the real file
  // unchanged.
  EXPECT_TRUE(fs::is_symlink(target_.path));
  // With nothing after the block, the blank line before it goes too.
  EXPECT_EQ(readFile(real), "# Mine\n");
}

TEST_F(RulesInjectorTest, RemoveFailsOnAnUnreadableFileAndLeavesIt) {
  writeText(target_.path, "\xff\xfe" + withBlock("Rule one"));
  try {
    injector_.remove(target_);
    FAIL() << "expected an error";
  } catch (const ControlPlaneError& error) {
    EXPECT_EQ(error.kind(), ControlPlaneError::Kind::unreadable);
    EXPECT_EQ(error.path(), target_.path.string());
  }
  // The refusal comes before any backup is made.
  EXPECT_FALSE(BackupRetention(5, std::chrono::seconds(2592000)).mostRecent(target_.path));
}

}  // namespace
}  // namespace varno
