/*
 * Runs the launch sequence in a temporary home and checks what it leaves on disk, in the defaults
 * and in the log. The fixture supplies real directory and login item objects, in-memory defaults,
 * and four callbacks that only note their names in steps_. Tests set the onboarding and login item
 * keys before calling run, since these decide whether the autostart entry is written. Two further
 * tests show that a failed scaffold or an updater that can't start doesn't stop the later steps.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "Managers/Home/AgentDirectoryManager.hpp"
#include "Managers/Home/StartupSequence.hpp"
#include "Managers/Home/XdgAutostartLoginItem.hpp"
#include "Managers/Support/AppLog.hpp"
#include "Managers/Updates/UpdaterController.hpp"
#include "Managers/Vault/VaultFeature.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "VarnoControlPlane/InMemoryUserDefaults.hpp"
#include "VarnoControlPlane/ManualDispatcher.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "VarnoTestSupport/TestText.hpp"

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace varno {
namespace {

class StartupSequenceTest : public testing::TemporaryHomeTest {
 protected:
  StartupSequenceTest()
      : defaults_(storage_),
        loginItem_(fs::path(VARNO_BIN_DIR) / "Varno",
                   home_ / ".config" / "autostart" / "varno.desktop") {
    // The options have to be filled in before the manager is made, which is why directories_ is a
    // pointer set in the body and not in the initializer list.
    AgentDirectoryManager::Options options;
    options.programsDir = fs::path(VARNO_BIN_DIR);
    options.resourcesDir = root_ / "resources";
    directories_ = std::make_unique<AgentDirectoryManager>(home_, options);
  }

  // The callbacks capture this fixture and append to steps_, so the recorded order is the order in
  // which the sequence called them.
  StartupSequence sequence(UpdaterController* updater = nullptr) {
    return StartupSequence{updater,
                           *directories_,
                           defaults_,
                           loginItem_,
                           [this] { steps_.push_back("watcher"); },
                           [this] { steps_.push_back("router keys"); },
                           [this] { steps_.push_back("plug-in folder"); },
                           [this] { steps_.push_back("mirror"); }};
  }

  // Must stay declared before defaults_, which is constructed from it. Tests write and read keys
  // here directly.
  InMemoryUserDefaults storage_;
  ObservableUserDefaults defaults_;
  XdgAutostartLoginItem loginItem_;
  std::unique_ptr<AgentDirectoryManager> directories_;
  std::vector<std::string> steps_;
};

TEST_F(StartupSequenceTest, AFirstLaunchLaysOutTheHomeAndLeavesTheLoginItemForOnboarding) {
  ScopedAppLogCapture log;
  sequence().run();
  const fs::path agent = home_ / ".agent";
  for (const auto* folder : {"skills", "rules", "mcp/schemas", "help"}) {
    EXPECT_TRUE(fs::is_directory(agent / folder)) << folder;
  }
  // is_regular_file follows symbolic links, so a link to a program passes as well as a copy.
  for (const auto* program : {"quorl-mcp-router", "varno", "varno-management-mcp"}) {
    EXPECT_TRUE(fs::is_regular_file(agent / "bin" / program)) << program;
  }
  EXPECT_THAT(readFile(agent / "router_config.json"), HasSubstr("\"varno-management\""));
  EXPECT_THAT(steps_, ElementsAre("watcher", "router keys", "plug-in folder", "mirror"));
  // Nothing outside the agent home before onboarding's consent.
  EXPECT_FALSE(fs::exists(loginItem_.entryFile()));
  // nullopt means the key was never written, which differs from false: the launch has not used up
  // the one registration.
  EXPECT_EQ(storage_.boolean(StartupSequence::didInitLoginItemKey), std::nullopt);

  // Onboarding completes: the login item is registered, once.
  storage_.setBoolean(VaultFeature::didOnboardKey, true);
  StartupSequence::registerLoginItemOnce(defaults_, loginItem_);
  EXPECT_TRUE(fs::exists(loginItem_.entryFile()));
  EXPECT_EQ(storage_.boolean(StartupSequence::didInitLoginItemKey), true);
  // With the entry deleted, as a user might do, the second call must not bring it back, because
  // the key is already true.
  fs::remove(loginItem_.entryFile());
  StartupSequence::registerLoginItemOnce(defaults_, loginItem_);
  EXPECT_FALSE(fs::exists(loginItem_.entryFile()));
}

TEST_F(StartupSequenceTest, AnOnboardedUsersFirstLaunchRegistersTheLoginItem) {
  storage_.setBoolean(VaultFeature::didOnboardKey, true);
  sequence().run();
  EXPECT_TRUE(fs::exists(loginItem_.entryFile()));
  EXPECT_EQ(storage_.boolean(StartupSequence::didInitLoginItemKey), true);
}

TEST_F(StartupSequenceTest, TheLoginItemIsNotRegisteredAgainOnceTried) {
  storage_.setBoolean(VaultFeature::didOnboardKey, true);
  // The key is set though no entry exists, so the test shows that the key decides and not the
  // file's absence.
  storage_.setBoolean(StartupSequence::didInitLoginItemKey, true);
  sequence().run();
  EXPECT_FALSE(fs::exists(loginItem_.entryFile()));
}

TEST_F(StartupSequenceTest, AnAgentHomeThatCannotBeMadeIsReportedAndTheLaunchGoesOn) {
  storage_.setBoolean(VaultFeature::didOnboardKey, true);
  // A regular file in the folder's place makes creating anything beneath it fail. The autostart
  // entry lies under .config, outside .agent, and can still be written.
  testing::writeText(home_ / ".agent", "not a folder");
  ScopedAppLogCapture log;
  sequence().run();
  const auto lines = log.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_THAT(lines, Contains(::testing::StartsWith("Failed to scaffold .agent directory: ")));
  EXPECT_THAT(steps_, ElementsAre("watcher", "router keys", "plug-in folder", "mirror"));
  EXPECT_TRUE(fs::exists(loginItem_.entryFile()));
}

TEST_F(StartupSequenceTest, AnUpdaterWithoutAFeedIsReportedAndLeftDisabled) {
  ManualDispatcher dispatcher;
  UpdaterController updater(defaults_, dispatcher, std::make_shared<CurlFeedFetcher>(), "");
  ScopedAppLogCapture log;
  // The sequence receives a plain pointer, so the updater is kept in the test, where its state can
  // be checked after the run.
  sequence(&updater).run();
  EXPECT_THAT(log.lines(),
              Contains("Software updater not started (expected for development and ad-hoc "
                       "builds): no update feed is configured"));
  EXPECT_FALSE(updater.canCheckForUpdates());
  // All four callbacks ran after the updater's failure; their order is checked in other tests.
  EXPECT_EQ(steps_.size(), 4u);
}

}  // namespace
}  // namespace varno
