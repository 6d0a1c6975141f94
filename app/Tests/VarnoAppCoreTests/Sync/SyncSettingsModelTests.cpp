/*
 * Checks the model behind a sync sheet: its two switches, its button, and the status, error and
 * notice texts. Fakes for the engine, the secret sync, the snapshot and the apply step write into
 * one SyncCalls log, so a test can compare the exact order of the steps. An operation starts on
 * the model, does its steps on a BackgroundWork worker and hands the result back through a
 * ManualDispatcher. Until settle() has waited for the worker and run the dispatcher, the model
 * still counts as busy, and several tests look at it in that gap.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "Managers/Support/BackgroundWork.hpp"
#include "QuorlMCPStore/Records/AnyCodable.hpp"
#include "Sync/NoopSyncEngine.hpp"
#include "Sync/PortableServer.hpp"
#include "VarnoControlPlane/ManualDispatcher.hpp"
#include "ViewModels/Sync/SyncSettingsModel.hpp"

namespace varno::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Activity = SyncSettingsModel::Activity;
using Tint = SyncSettingsModel::Tint;
using Clock = std::chrono::system_clock;

// Records every call in one log shared with the secret sync and the two functions, so a test
// sees the order of the steps; fails the step it is told to.
struct SyncCalls {
  std::vector<std::string> log;
  // Stays set until a test changes it, so a second run fails at the same step again.
  std::optional<std::string> failing;
  std::vector<PortableSetup> applied;
  // Handed back by the apply step as the skipped items of its result.
  std::vector<std::string> skipped;

  // Logs before it throws, so the failing step is the last entry: with "pull" failing, a sync
  // leaves snapshot, push, pull.
  void step(const std::string& name) {
    log.push_back(name);
    // An empty optional is unequal to every string, so nothing throws while no step is named.
    if (failing == name) throw std::runtime_error(name + " broke");
  }
};

// Holds a reference to the test's log. A stuck engine logs setEnabled and returns normally but
// keeps its old state, which plays an engine that does not take up a request.
class SyncSettingsFakeEngine final : public SyncEngine {
 public:
  SyncSettingsFakeEngine(SyncCalls& calls, bool enabled, bool stuck)
      : calls_(calls), enabled_(enabled), stuck_(stuck) {}
  bool isEnabled() const override { return enabled_; }
  void setEnabled(bool enabled) override {
    // Comes before the change, so a step that throws leaves enabled_ as it was.
    calls_.step("setEnabled");
    if (!stuck_) enabled_ = enabled;
  }
  void push(PortableSetup) override { calls_.step("push"); }
  PortableSetup pull() override {
    calls_.step("pull");
    PortableSetup pulled;
    // A mark that the full sync test looks for in the applied setup, to see that the pulled value
    // is the one passed on.
    pulled.formatVersion = 7;
    return pulled;
  }

 private:
  SyncCalls& calls_;
  bool enabled_;
  bool stuck_;
};

class SyncSettingsFakeSecretSync final : public SecretSync {
 public:
  explicit SyncSettingsFakeSecretSync(SyncCalls& calls) : calls_(calls) {}
  // Has a step name of its own, so a test can tell it from the engine's setEnabled and make it
  // fail alone.
  void setEnabled(bool) override { calls_.step("secrets"); }

 private:
  SyncCalls& calls_;
};

// The defaults describe a computer where sync is on and nothing stands in its way; a test names
// just the fields it changes.
struct SyncModelOptions {
  bool syncEnabled = true;
  bool secretsEnabled = false;
  bool stuckEngine = false;
  bool hasSharedFolder = true;
  bool secretsCanSync = true;
};

class SyncSettingsModelTest : public ::testing::Test {
 protected:
  std::shared_ptr<SyncSettingsModel> makeModel(SyncModelOptions options = {}) {
    return makeModel(
        std::make_unique<SyncSettingsFakeEngine>(calls_, options.syncEnabled, options.stuckEngine),
        options);
  }

  // Takes a ready engine, so a real one can replace the fake. The options syncEnabled and
  // stuckEngine set up the fake in the overload above and play no part here.
  std::shared_ptr<SyncSettingsModel> makeModel(std::unique_ptr<SyncEngine> engine,
                                               SyncModelOptions options) {
    SyncSettingsModel::Parts parts;
    parts.engine = std::move(engine);
    parts.secretSync = std::make_unique<SyncSettingsFakeSecretSync>(calls_);
    parts.secretsEnabled = options.secretsEnabled;
    parts.hasSharedFolder = options.hasSharedFolder;
    parts.secretsCanSync = options.secretsCanSync;
    // Logs directly instead of through step(), so naming "snapshot" as the failing step has no
    // effect. It copies local_ when the sync runs, not when the model is made.
    parts.makeSnapshot = [this] {
      calls_.log.push_back("snapshot");
      return local_;
    };
    // A factory: the outer function gives the one that does the applying. Both hold the fixture's
    // this pointer, so a sync has to end before the fixture goes.
    parts.makeApplyPulled = [this] {
      return [this](PortableSetup pulled) {
        // Runs before the setup is recorded, so a failing apply adds nothing to applied.
        calls_.step("apply");
        calls_.applied.push_back(std::move(pulled));
        return SyncSettingsModel::PulledPart{{}, {}, calls_.skipped};
      };
    };
    // The formatter prints the bare tick count in angle brackets, which keeps the status text free
    // of locale and time zone. The clock reads now_ at each call, so a test can move the time of a
    // model it has already made.
    return SyncSettingsModel::make(
        std::move(parts), work_,
        [](Clock::time_point moment) {
          return "<" + std::to_string(moment.time_since_epoch().count()) + ">";
        },
        [this] { return now_; });
  }

  // Lets the worker end and its result come back to the main thread.
  void settle() {
    // The worker has to end first: running the dispatcher before that could find no result to
    // deliver.
    work_.waitForWorkers();
    dispatcher_.runPending();
  }

  // Starts one of the three operations by name.
  static void start(SyncSettingsModel& model, Activity activity) {
    switch (activity) {
      case Activity::togglingSync:
        // Both switch operations go against the default options, sync from on to off and secrets
        // from off to on, so a finished operation shows as a changed switch.
        model.setSyncEnabled(false);
        break;
      case Activity::togglingSecrets:
        model.setSecretsEnabled(true);
        break;
      case Activity::syncing:
        model.syncNow();
        break;
      case Activity::idle:
        break;
    }
  }

  // What the snapshot of this computer holds.
  PortableSetup local_;
  // The fakes refer to this object, so tests reset it by assigning an empty value, which keeps it
  // in the same place.
  SyncCalls calls_;
  Clock::time_point now_ = Clock::time_point(std::chrono::seconds(1000));
  // Has to stand before work_, which is built from it and is destroyed first.
  ManualDispatcher dispatcher_;
  BackgroundWork work_{dispatcher_};
};

TEST_F(SyncSettingsModelTest, ANewModelStartsIdleWithTheServicesSwitchesAndNoHistory) {
  struct Case {
    SyncModelOptions options;
    std::string status;
    bool syncSwitch;
    bool syncButton;
  };
  // With sync off, a shared folder decides whether the switch can be used: the second case has one
  // and may be switched on, the third has none and may not. The button needs sync to be on
  // already.
  const std::vector<Case> cases = {
      {{.syncEnabled = true}, "Not synced yet", true, true},
      {{.syncEnabled = false, .secretsEnabled = true},
       "Sync is off for this computer",
       true,
       false},
      {{.syncEnabled = false, .hasSharedFolder = false},
       "Choose a shared folder in Settings \u25B8 Sync to sync.",
       false,
       false},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.status);
    const auto model = makeModel(entry.options);
    EXPECT_EQ(model->activity(), Activity::idle);
    EXPECT_EQ(model->syncEnabled(), entry.options.syncEnabled);
    EXPECT_EQ(model->secretsEnabled(), entry.options.secretsEnabled);
    EXPECT_FALSE(model->lastSynced());
    EXPECT_FALSE(model->errorMessage());
    EXPECT_FALSE(model->notice());
    EXPECT_EQ(model->statusText(), entry.status);
    EXPECT_EQ(model->statusTint(), Tint::tertiary);
    EXPECT_EQ(model->syncSwitchEnabled(), entry.syncSwitch);
    EXPECT_EQ(model->syncButtonEnabled(), entry.syncButton);
    EXPECT_EQ(model->syncButtonTitle(), "Sync now");
  }
  // Making a model and reading its getters must not start a step.
  EXPECT_THAT(calls_.log, IsEmpty());
}

TEST_F(SyncSettingsModelTest, ASyncPushesThenPullsThenAppliesAndOnlyThenSetsLastSynced) {
  const auto model = makeModel();
  model->syncNow();
  // The activity changes within the call itself, before a result is delivered.
  EXPECT_EQ(model->activity(), Activity::syncing);
  settle();

  EXPECT_THAT(calls_.log, ElementsAre("snapshot", "push", "pull", "apply"));
  ASSERT_EQ(calls_.applied.size(), 1u);
  // The pulled setup goes to the apply step whole.
  EXPECT_EQ(calls_.applied[0].formatVersion, 7);
  EXPECT_EQ(model->activity(), Activity::idle);
  EXPECT_EQ(model->lastSynced(), now_);
  EXPECT_EQ(model->statusText(),
            "Last synced <" + std::to_string(now_.time_since_epoch().count()) + ">");
  EXPECT_EQ(model->statusTint(), Tint::secondary);
  EXPECT_FALSE(model->errorMessage());
}

TEST_F(SyncSettingsModelTest, SyncNowWhileSyncIsOffDoesNothingAtAll) {
  const auto model = makeModel({.syncEnabled = false});
  // Counting notices shows that the refused call does not even announce a start.
  int changes = 0;
  model->addObserver([&] { ++changes; });
  model->syncNow();
  settle();
  EXPECT_THAT(calls_.log, IsEmpty());
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(model->activity(), Activity::idle);
  EXPECT_FALSE(model->errorMessage());
}

TEST_F(SyncSettingsModelTest, AnOperationCalledWhileAnotherRunsChangesNothing) {
  const std::vector<Activity> running = {Activity::togglingSync, Activity::togglingSecrets,
                                         Activity::syncing};
  for (const Activity first : running) {
    for (const Activity second : running) {
      // Labels the pair in failure output: the first operation in the tens, the second in the
      // units.
      SCOPED_TRACE(static_cast<int>(first) * 10 + static_cast<int>(second));
      calls_ = {};
      const auto model = makeModel();
      start(*model, first);
      // Nothing has been dispatched yet, so the first operation still counts as running even if
      // its worker is already done.
      ASSERT_EQ(model->activity(), first);
      int changes = 0;
      model->addObserver([&] { ++changes; });
      start(*model, second);
      EXPECT_EQ(changes, 0);
      EXPECT_EQ(model->activity(), first);
      settle();
      // Only the first operation ran, to its end.
      const std::vector<std::string> expected =
          first == Activity::togglingSync ? std::vector<std::string>{"setEnabled"}
          : first == Activity::togglingSecrets
              ? std::vector<std::string>{"secrets"}
              : std::vector<std::string>{"snapshot", "push", "pull", "apply"};
      EXPECT_EQ(calls_.log, expected);
      // The models start with sync on and secrets off, so each getter may differ from that just
      // where the first operation was its own.
      EXPECT_EQ(model->syncEnabled(), first != Activity::togglingSync);
      EXPECT_EQ(model->secretsEnabled(), first == Activity::togglingSecrets);
      EXPECT_EQ(model->lastSynced().has_value(), first == Activity::syncing);
      EXPECT_FALSE(model->errorMessage());
    }
  }
}

TEST_F(SyncSettingsModelTest, WhatTheSheetEnablesFollowsTheActivity) {
  struct Case {
    Activity activity;
    bool syncSwitch, syncBusy, secretsSwitch, secretsBusy, button, buttonBusy;
    std::string buttonTitle;
  };
  // The columns follow the fields of Case. A switch whose own change is running stays enabled and
  // shows busy while the other controls are disabled; during a sync both switches are disabled and
  // the button is busy under another title.
  const std::vector<Case> cases = {
      {Activity::idle, true, false, true, false, true, false, "Sync now"},
      {Activity::togglingSync, true, true, false, false, false, false, "Sync now"},
      {Activity::togglingSecrets, false, false, true, true, false, false, "Sync now"},
      {Activity::syncing, false, false, false, false, false, true, "Syncing\u2026"},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(static_cast<int>(entry.activity));
    const auto model = makeModel();
    start(*model, entry.activity);
    EXPECT_EQ(model->syncSwitchEnabled(), entry.syncSwitch);
    EXPECT_EQ(model->syncSwitchBusy(), entry.syncBusy);
    EXPECT_EQ(model->secretsSwitchEnabled(), entry.secretsSwitch);
    EXPECT_EQ(model->secretsSwitchBusy(), entry.secretsBusy);
    EXPECT_EQ(model->syncButtonEnabled(), entry.button);
    EXPECT_EQ(model->syncButtonBusy(), entry.buttonBusy);
    EXPECT_EQ(model->syncButtonTitle(), entry.buttonTitle);
    // Lets the operation finish within its own round, so its result is not delivered during the
    // next one.
    settle();
  }
  // Where no keyring syncs between computers the secrets switch never takes a tap.
  const auto model = makeModel({.secretsCanSync = false});
  EXPECT_FALSE(model->secretsSwitchEnabled());
}

TEST_F(SyncSettingsModelTest, TheSyncSwitchShowsWhatTheEngineStoredNotWhatWasAsked) {
  // This engine reports no error and stays on, so the switch is right only if the model reads the
  // engine's state after the change.
  const auto stuck = makeModel({.syncEnabled = true, .stuckEngine = true});
  stuck->setSyncEnabled(false);
  settle();
  EXPECT_TRUE(stuck->syncEnabled());

  const auto model = makeModel({.syncEnabled = true});
  model->setSyncEnabled(false);
  EXPECT_TRUE(model->syncEnabled()) << "the switch moves only once the engine answered";
  settle();
  EXPECT_FALSE(model->syncEnabled());
  EXPECT_EQ(model->statusText(), "Sync is off for this computer");
  EXPECT_FALSE(model->syncButtonEnabled());
}

TEST_F(SyncSettingsModelTest, AFailureAtEachStepStopsThereKeepsLastSyncedAndSaysSo) {
  struct Case {
    std::string failing;
    std::vector<std::string> log;
  };
  const std::vector<Case> cases = {
      {"push", {"snapshot", "push"}},
      {"pull", {"snapshot", "push", "pull"}},
      {"apply", {"snapshot", "push", "pull", "apply"}},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.failing);
    calls_ = {};
    const auto model = makeModel();
    // A first sync succeeds, so that there is a lastSynced which the failing one could spoil.
    model->syncNow();
    settle();
    const auto earlier = model->lastSynced();
    ASSERT_TRUE(earlier);

    calls_.log.clear();
    calls_.failing = entry.failing;
    // Moves the clock, because a lastSynced set by mistake would otherwise equal the earlier one.
    now_ += std::chrono::minutes(5);
    model->syncNow();
    settle();
    EXPECT_EQ(calls_.log, entry.log);
    EXPECT_EQ(model->errorMessage(), "Sync failed: " + entry.failing + " broke");
    EXPECT_EQ(model->lastSynced(), earlier);
    EXPECT_EQ(model->activity(), Activity::idle);
  }
}

TEST_F(SyncSettingsModelTest, EachStartClearsTheLastMessageEvenWhenItFailsAgain) {
  const auto model = makeModel();
  calls_.failing = "push";
  model->syncNow();
  settle();
  ASSERT_TRUE(model->errorMessage());

  // Another kind of operation fails next, so its message cannot be mistaken for the one left by
  // the push.
  calls_.failing = "secrets";
  model->setSecretsEnabled(true);
  // Checked before settle(): the old message has to go at the start, not when the new result
  // arrives.
  EXPECT_FALSE(model->errorMessage());
  settle();
  EXPECT_EQ(model->errorMessage(), "Secret sync change didn't complete: secrets broke");
  EXPECT_FALSE(model->secretsEnabled());

  // A switch that cannot fail clears it too.
  model->setSyncEnabled(true);
  EXPECT_FALSE(model->errorMessage());
  settle();
  EXPECT_FALSE(model->errorMessage());
}

TEST_F(SyncSettingsModelTest, ItemsTheApplyStepLeftOutAreNamedAfterASuccessfulSync) {
  struct Case {
    std::vector<std::string> skipped;
    std::optional<std::string> notice;
  };
  // One item takes the singular, and several are joined by semicolons. In the last case the line
  // break turns into a question mark and the 200 characters are cut to 160 plus an ellipsis.
  const std::vector<Case> cases = {
      {{}, std::nullopt},
      {{"srv:x: bad JSON"}, "Sync finished: 1 item skipped \u2014 srv:x: bad JSON"},
      {{"a", "b"}, "Sync finished: 2 items skipped \u2014 a; b"},
      // Texts from the shared folder: no line breaks, and no screenful.
      {{"srv:a\nb: bad", std::string(200, 'x')},
       "Sync finished: 2 items skipped \u2014 srv:a?b: bad; " + std::string(160, 'x') + "\u2026"},
  };
  for (const auto& entry : cases) {
    calls_ = {};
    // Has to follow the reset above, which empties skipped too.
    calls_.skipped = entry.skipped;
    const auto model = makeModel();
    model->syncNow();
    settle();
    EXPECT_EQ(model->notice(), entry.notice);
    // Skipped items do not make a sync a failed one: the time is set and there is no error.
    EXPECT_TRUE(model->lastSynced());
    EXPECT_FALSE(model->errorMessage());
    model->setSyncEnabled(true);
    EXPECT_FALSE(model->notice()) << "cleared when the next operation starts";
    settle();
  }
}

// What a pull added is named after the sync, and the servers kept off because an agent wrote
// them on their own line; names from the shared folder stay on one line and the list is cut.
TEST(SyncSettingsAddedNoticeTest, NamesWhatAPullAddedAndWhatAnAgentWroteStaysOff) {
  using Part = SyncSettingsModel::PulledPart;
  // The lists of a part are, in order, the added names, the names added but kept off, and the
  // skipped items. Skipped items alone give no notice here. Names are sorted, and of seven names
  // five are shown and two are counted.
  const struct {
    Part pulled;
    std::optional<std::string> notice;
  } cases[] = {
      {Part{}, std::nullopt},
      {Part{{}, {}, {"srv:x: bad"}}, std::nullopt},
      {Part{{"style.md", "alpha", "notes"}, {}, {}}, "Added: alpha, notes, style.md"},
      {Part{{"alpha"}, {"notes-helper"}, {}},
       "Added: alpha\nAdded off, until you switch it on \u2014 an agent wrote it: notes-helper"},
      {Part{{}, {"a\nb"}, {}}, "Added off, until you switch it on \u2014 an agent wrote it: a?b"},
      {Part{{"g", "f", "e", "d", "c", "b", "a"}, {}, {}}, "Added: a, b, c, d, e, \u2026and 2 more"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SyncSettingsModel::addedNotice(c.pulled), c.notice);
  }
}

TEST_F(SyncSettingsModelTest, ServersThatStayOnThisComputerAreNamedWithWhyAfterASync) {
  const auto server = [](const std::string& name, const std::string& entry) {
    return PortableServer::from(name, MCPServerJSON::fromJson(parseJson(entry)));
  };
  // The expected notice names "files", whose script is a path among its arguments, and "notes",
  // whose command is an absolute path. "remote" has just a URL and is not named.
  local_.servers = {
      server("files", R"({"command":"python3","args":["/home/me/mcp/files.py"]})"),
      server("notes", R"({"command":"/opt/notes/bin/notes-mcp"})"),
      server("remote", R"({"url":"https://mcp.example.com/mcp"})"),
      // Every computer's Varno registers its own: never named as left behind.
      server("varno-management", R"({"command":"/home/me/.agent/bin/varno-management-mcp"})"),
  };
  calls_.skipped = {"srv:x: bad JSON"};
  auto model = makeModel();
  model->syncNow();
  EXPECT_FALSE(model->notice()) << "named once the sync ended";
  settle();
  // Both notices appear together, the skipped items first and the servers after a line break.
  EXPECT_EQ(model->notice(),
            "Sync finished: 1 item skipped \u2014 srv:x: bad JSON\n"
            "Not shared from this computer:\n"
            "files: No resolvable package identifier\n"
            "notes: Absolute command path \u2014 differs per machine");

  // A long list is cut after three servers with a count of the rest; a failed sync names none.
  for (int index = 0; index < 3; ++index) {
    local_.servers.push_back(
        server("tool-" + std::to_string(index), R"({"command":"/usr/local/bin/tool"})"));
  }
  // Drops the skipped item as well, so the next notice is the server list alone.
  calls_ = {};
  model = makeModel();
  model->syncNow();
  settle();
  // Five servers stay behind now: files, notes and tool-0 to tool-2. Three are named, which leaves
  // two for the count.
  EXPECT_EQ(model->notice(),
            "Not shared from this computer:\n"
            "files: No resolvable package identifier\n"
            "notes: Absolute command path \u2014 differs per machine\n"
            "tool-0: Absolute command path \u2014 differs per machine\n"
            "\u2026and 2 more");
  calls_ = {};
  calls_.failing = "push";
  model = makeModel();
  model->syncNow();
  settle();
  EXPECT_FALSE(model->notice());
  EXPECT_TRUE(model->errorMessage());
}

TEST_F(SyncSettingsModelTest, ASyncWhoseSheetClosedRunsToItsEnd) {
  auto model = makeModel();
  model->syncNow();
  // Gives up the test's handle between the start and the result; the steps still have to run to
  // the last one.
  model.reset();
  settle();
  EXPECT_THAT(calls_.log, ElementsAre("snapshot", "push", "pull", "apply"));
}

TEST_F(SyncSettingsModelTest, TheDoNothingEngineSyncsAnEmptySetupOnceSwitchedOn) {
  // A lower bound for createdAt, which comes from the real clock here and not from the fixture's
  // now_.
  const auto before = Clock::now();
  const auto model = makeModel(std::make_unique<NoopSyncEngine>(), {.syncEnabled = false});
  EXPECT_FALSE(model->syncEnabled());
  model->setSyncEnabled(true);
  settle();
  ASSERT_TRUE(model->syncEnabled());
  EXPECT_EQ(model->statusText(), "Not synced yet");

  model->syncNow();
  settle();
  ASSERT_EQ(calls_.applied.size(), 1u);
  const PortableSetup& pulled = calls_.applied[0];
  EXPECT_EQ(pulled.formatVersion, 1);
  EXPECT_GE(pulled.createdAt, before);
  EXPECT_FALSE(pulled.origin);
  // createdAt is taken from the pulled value because it cannot be known beforehand. The other
  // fields must be version 1, no origin and empty contents.
  EXPECT_EQ(pulled, (PortableSetup{1, pulled.createdAt, std::nullopt, {}, {}, {}, {}, {}, {}}));
  EXPECT_TRUE(model->lastSynced());
  EXPECT_FALSE(model->errorMessage());

  // Its switch lives in the engine alone: a new one starts off.
  EXPECT_FALSE(NoopSyncEngine().isEnabled());
}

}  // namespace
}  // namespace varno::testing
