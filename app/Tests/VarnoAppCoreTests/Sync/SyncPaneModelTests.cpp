/*
 * Drives the model behind the sync settings pane: two switches, a folder row and the file picked
 * for an import. The pane reads and writes through an observable wrapper over an in-memory store,
 * so a value planted directly in that store shows up in the pane's getters. The switch and folder
 * tests compare the getters with the raw stored value as well, which pins the stored form and not
 * just the answer.
 */
#include <gtest/gtest.h>

#include "Sync/CloudFolder.hpp"
#include "VarnoControlPlane/InMemoryUserDefaults.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "ViewModels/Sync/SyncPaneModel.hpp"

namespace varno::testing {
namespace {

namespace fs = std::filesystem;

class SyncPaneModelTest : public TemporaryHomeTest {
 protected:
  // The order of these members matters: the wrapper is built from the storage and the pane from
  // the wrapper, and they are destroyed the other way round.
  InMemoryUserDefaults storage_;
  ObservableUserDefaults defaults_{storage_};
  SyncPaneModel pane_{defaults_};
};

TEST_F(SyncPaneModelTest, TheSwitchesAreOnUnlessABooleanFalseIsStored) {
  struct Case {
    std::string name;
    std::optional<AnyCodable> stored;
    bool on;
  };
  // The text "false" counts as on, because a stored value turns a switch off just when it is the
  // boolean false.
  const std::vector<Case> cases{{"nothing stored", std::nullopt, true},
                                {"true", AnyCodable(true), true},
                                {"false", AnyCodable(false), false},
                                {"a text", AnyCodable(std::string("false")), true}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    for (const auto key : {SyncPaneModel::autoSyncSkillsKey, SyncPaneModel::autoSyncRulesKey}) {
      if (test.stored) {
        storage_.setValue(key, *test.stored);
      } else {
        storage_.removeValue(key);
      }
    }
    EXPECT_EQ(pane_.autoSyncSkills(), test.on);
    EXPECT_EQ(pane_.autoSyncRules(), test.on);
  }

  // One notice is expected per setter call. The last case left a text under both keys, so setting
  // the rules switch to true replaces that text although the getter already answered true.
  int changes = 0;
  pane_.addObserver([&changes] { ++changes; });
  pane_.setAutoSyncSkills(false);
  pane_.setAutoSyncRules(true);
  EXPECT_EQ(storage_.boolean(SyncPaneModel::autoSyncSkillsKey), false);
  EXPECT_EQ(storage_.boolean(SyncPaneModel::autoSyncRulesKey), true);
  EXPECT_EQ(changes, 2);
}

TEST_F(SyncPaneModelTest, TheFolderRowWritesAndClearsTheKey) {
  EXPECT_EQ(pane_.folderText(), "None \u2014 backups stay on this computer");
  EXPECT_FALSE(pane_.showsStopUsing());

  pane_.chooseFolder(std::nullopt);  // the chooser was cancelled
  EXPECT_FALSE(storage_.value(CloudFolder::kFolderKey));

  const fs::path folder = home_ / "Sync Drive" / "Varno";
  fs::create_directories(folder);
  // Joining an empty path adds a trailing separator, which must not reach the stored text.
  pane_.chooseFolder(folder / "");
  EXPECT_EQ(storage_.string(CloudFolder::kFolderKey), folder.string());
  EXPECT_EQ(pane_.folderText(), folder.string());
  EXPECT_TRUE(pane_.showsStopUsing());

  // The same folder spelled another way is stored the one way.
  pane_.chooseFolder(home_ / "Sync Drive" / ".." / "Sync Drive" / "Varno");
  EXPECT_EQ(storage_.string(CloudFolder::kFolderKey), folder.string());

  pane_.stopUsingFolder();
  EXPECT_FALSE(storage_.value(CloudFolder::kFolderKey));
  EXPECT_EQ(pane_.folderText(), "None \u2014 backups stay on this computer");
}

TEST_F(SyncPaneModelTest, OnlyAChosenFileOpensTheImportSheet) {
  pane_.importPicked(std::nullopt);
  EXPECT_EQ(pane_.importURL(), std::nullopt);
  pane_.importPicked(home_ / "MySetup.varnopack");
  ASSERT_TRUE(pane_.importURL());
  EXPECT_EQ(pane_.importURL()->id(), (home_ / "MySetup.varnopack").string());
  pane_.importClosed();
  EXPECT_EQ(pane_.importURL(), std::nullopt);
}

}  // namespace
}  // namespace varno::testing
