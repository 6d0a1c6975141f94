/*
 * Checks the uninstall section in two ways. The first tests call static functions that turn a
 * phase, a preview and a report into texts and flags, with no manager involved. The flow test then
 * drives a model over a real coordinator, where the fake login item is the thing that changes: the
 * section appears, disconnects, stays on its result and goes back to idle on done. The preview is
 * read at set moments and not continuously, so the order of those calls decides what the section
 * shows.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "Managers/Rules/RulesInjector.hpp"
#include "Managers/Rules/SystemRuleManager.hpp"
#include "Managers/Skills/AgentSkillManager.hpp"
#include "Managers/Skills/SkillsInjector.hpp"
#include "ViewModels/Settings/UninstallSectionModel.hpp"
#include "Wiring/WiringFixture.hpp"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace varno {
namespace {

using Model = UninstallSectionModel;
using Phase = UninstallCoordinator::Phase;

TEST(UninstallSectionModel, ConfirmationMessageCountsWhatWouldBeRemoved) {
  struct Case {
    UninstallPreview preview;
    const char* message;
  };
  // The preview lists clients, skill targets, rule targets and the login item, in that order.
  // Parts that are empty drop out of the sentence, and one item takes the singular noun.
  const Case cases[] = {
      {{{"Claude Code", "Cursor"}, {"Claude Code"}, {}, true},
       "Will remove: 2 clients, skills/rules from 1 app, launch at login."},
      {{{}, {}, {}, true}, "Will remove: launch at login."},
      {{{}, {}, {}, false}, "Nothing is currently connected."},
      {{{"Cursor"}, {}, {}, false}, "Will remove: 1 client."},
      // A target in both lists counts once.
      {{{}, {"Codex", "Claude Code"}, {"Claude Code", "Gemini"}, false},
       "Will remove: skills/rules from 3 apps."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(Model::confirmationMessage(c.preview), c.message);
  }
}

TEST(UninstallSectionModel, IdleShowsWhatIsConnectedOrThatNothingIs) {
  // An empty preview while idle gives the placeholder row and hides the disconnect button, since
  // there is nothing to undo.
  const auto nothing = Model::contents(Phase::idle, {}, std::nullopt);
  ASSERT_TRUE(nothing.nothingConnected);
  EXPECT_EQ(nothing.nothingConnected->text, "No clients connected");
  EXPECT_EQ(nothing.nothingConnected->symbol, "checkmark.circle");
  EXPECT_FALSE(nothing.showsDisconnect);
  EXPECT_EQ(nothing.footer, std::string(Model::footerText));

  // The login item alone has no row of its own, yet it counts as connected: no placeholder is
  // shown and the button stays available.
  const auto loginOnly = Model::contents(Phase::idle, {{}, {}, {}, true}, std::nullopt);
  EXPECT_FALSE(loginOnly.nothingConnected);
  EXPECT_FALSE(loginOnly.connected);
  EXPECT_FALSE(loginOnly.injectedInto);
  EXPECT_TRUE(loginOnly.showsDisconnect);

  const auto wired = Model::contents(
      Phase::idle, {{"Claude Code", "Cursor"}, {"Claude Code", "Codex"}, {"Codex"}, false},
      std::nullopt);
  EXPECT_EQ(wired.connected, "Claude Code, Cursor");
  // Codex is both a skill and a rule target but is named once, with the skill targets first.
  EXPECT_EQ(wired.injectedInto, "Claude Code, Codex");
  EXPECT_TRUE(wired.showsDisconnect);
  EXPECT_FALSE(wired.showsDone);

  // While running, progress takes the place of the button, so a second run can't be started from
  // it. The footer stays until the phase is done.
  const auto running = Model::contents(Phase::running, {{"Cursor"}, {}, {}, false}, std::nullopt);
  EXPECT_TRUE(running.showsProgress);
  EXPECT_FALSE(running.showsDisconnect);
  EXPECT_TRUE(running.footer);
}

TEST(UninstallSectionModel, DoneReportsWhatWasRemovedAndEveryFailure) {
  const std::string closing(Model::closingNote);
  struct Case {
    const char* name;
    UninstallReport report;
    const char* outcome;
    std::vector<std::string> notes;
    std::vector<std::string> errors;
  };
  // The closing note follows a run that removed something, even if it removed just the login item
  // or also met failures. A run with failures alone reads "Nothing to disconnect" and has no
  // notes. Cleaned-up apps merge skills and rules, so Claude Code plus Claude Code and Codex gives
  // two names.
  const Case cases[] = {
      {"everything",
       {{"Claude Code", "Cursor"}, {"Claude Code"}, {"Claude Code", "Codex"}, true, {}},
       "Disconnected",
       {"Unwired: Claude Code, Cursor", "Cleaned up: Claude Code, Codex", closing},
       {}},
      {"login item only", {{}, {}, {}, true, {}}, "Disconnected", {closing}, {}},
      {"nothing", {}, "Nothing to disconnect", {}, {}},
      {"only failures",
       {{}, {}, {}, false, {"Couldn't unwire Cursor: denied"}},
       "Nothing to disconnect",
       {},
       {"Couldn't unwire Cursor: denied"}},
      {"rules and a failure",
       {{}, {}, {"Codex"}, false, {"Couldn't deregister login item: gone", "Couldn't unwire X: y"}},
       "Disconnected",
       {"Cleaned up: Codex", closing},
       {"Couldn't deregister login item: gone", "Couldn't unwire X: y"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The preview is empty here, so the texts can come from nothing but the report.
    const auto contents = Model::contents(Phase::done, {}, c.report);
    ASSERT_TRUE(contents.outcome);
    EXPECT_EQ(contents.outcome->text, c.outcome);
    EXPECT_EQ(contents.notes, c.notes);
    std::vector<std::string> errors;
    // Errors keep the report's order and its wording; the section adds the tint and the symbol.
    for (const auto& error : contents.errors) {
      errors.push_back(error.text);
      EXPECT_EQ(error.tint, VaultTint::red);
      EXPECT_EQ(error.symbol, "exclamationmark.triangle.fill");
    }
    EXPECT_EQ(errors, c.errors);
    EXPECT_TRUE(contents.showsDone);
    EXPECT_FALSE(contents.showsDisconnect);
    EXPECT_FALSE(contents.footer);
  }
  EXPECT_EQ(Model::contents(Phase::done, {}, UninstallReport{{"A"}, {}, {}, false, {}})
                .outcome->tint,
            VaultTint::green);
}

// A login item whose state the test sets.
class FakeLoginItem final : public LoginItem {
 public:
  bool enabled = false;
  bool isEnabled() const override { return enabled; }
  void registerItem() override { enabled = true; }
  void unregisterItem() override { enabled = false; }
};

// The section over a real coordinator in a temporary home.
class UninstallSectionFlowTest : public testing::WiringTest {
 protected:
  // The base set-up runs first because the rest uses its home and manager. The libraries are made
  // before the injectors that hold references to them.
  void SetUp() override {
    WiringTest::SetUp();
    skillLibrary_ = std::make_unique<AgentSkillManager>(home_, guard_);
    skills_ = std::make_unique<SkillsInjector>(home_, *skillLibrary_, defaults_, dispatcher_);
    ruleLibrary_ = std::make_unique<SystemRuleManager>(home_, guard_);
    rules_ = std::make_unique<RulesInjector>(*ruleLibrary_, *skillLibrary_, defaults_, dispatcher_);
    // The model takes a factory and not a finished coordinator. The coordinator gets empty target
    // lists, so no skill or rule target takes part in this flow.
    model_ = std::make_unique<Model>([this] {
      return std::make_unique<UninstallCoordinator>(UninstallCoordinator::Collaborators{
          *manager_, *skills_, *rules_, loginItem_, std::vector<SkillTarget>{},
          std::vector<RuleTarget>{}});
    });
  }

  SelfWriteGuard guard_;
  std::unique_ptr<AgentSkillManager> skillLibrary_;
  std::unique_ptr<SkillsInjector> skills_;
  std::unique_ptr<SystemRuleManager> ruleLibrary_;
  std::unique_ptr<RulesInjector> rules_;
  FakeLoginItem loginItem_;
  // Declared last and so destroyed first, while the managers and the login item its factory refers
  // to still exist.
  std::unique_ptr<Model> model_;
};

TEST_F(UninstallSectionFlowTest, RefreshesWhileIdleRunsOnceAndDoneStartsAfresh) {
  int changes = 0;
  const auto token = model_->addObserver([&] { ++changes; });
  EXPECT_TRUE(model_->contents().nothingConnected);

  loginItem_.enabled = true;
  EXPECT_TRUE(model_->contents().nothingConnected);  // read when the section appears
  model_->appeared();
  // At least one notice is required, not an exact number, so the model is free to tell its
  // observers more than once for one refresh.
  EXPECT_GE(changes, 1);
  EXPECT_EQ(model_->confirmationMessage(), "Will remove: launch at login.");

  model_->disconnect();
  EXPECT_EQ(model_->contents().phase, Phase::done);
  EXPECT_FALSE(loginItem_.enabled);
  // Done is shown as it is when the section comes back, and a second run does nothing.
  loginItem_.enabled = true;
  model_->appeared();
  model_->disconnect();
  // The report is still that of the first run. The login item switched on again above stays on,
  // which shows that the second disconnect never reached it.
  EXPECT_EQ(model_->coordinator().report()->loginItemRemoved, true);
  EXPECT_TRUE(loginItem_.enabled);
  EXPECT_THAT(model_->contents().notes, ElementsAre(std::string(Model::closingNote)));

  // Done drops the finished run and returns to idle, and this is what makes another disconnect
  // possible.
  model_->done();
  const auto idle = model_->contents();
  EXPECT_EQ(idle.phase, Phase::idle);
  EXPECT_TRUE(idle.showsDisconnect);  // the preview was read again: the login item is back
  EXPECT_THAT(idle.errors, IsEmpty());
  model_->removeObserver(token);
}

}  // namespace
}  // namespace varno
