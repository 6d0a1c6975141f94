/*
 * Checks that a selected server stays selected by its name when a reload gives it a new id.
 * SelectionByName is built on the AppModel, which holds the selected id, and on the manager, whose
 * list each load() replaces. The cases select an id, may rewrite the config file, load again and
 * then read the id back from the AppModel.
 */
#include <gtest/gtest.h>

#include "Servers/ServersScreenFixture.hpp"
#include "ViewModels/Shell/SelectionByName.hpp"

namespace varno::testing {
namespace {

class SelectionByNameTest : public ServersScreenTest {
 protected:
  void SetUp() override {
    ServersScreenTest::SetUp();
    writeConfig(R"({"mcpServers": {"alpha": {"command": "a"}, "beta": {"command": "b"}}})");
    load();
    // Created before any test adds its own observer, so a reload can correct the selection before
    // such an observer looks at it.
    selection_ = SelectionByName::forServers(*app_, *manager_);
  }

  std::unique_ptr<SelectionByName> selection_;
};

TEST_F(SelectionByNameTest, AReloadKeepsTheNameSelectedUnderItsNewID) {
  app_->setSelectedServerID(server("beta").id);
  // What a later observer of the list sees when the reload is published.
  std::vector<AppModel::Selection> seen;
  const auto token = manager_->addObserver([&] { seen.push_back(app_->selectedServerID()); });
  const auto before = server("beta").id;
  load();
  manager_->removeObserver(token);
  EXPECT_NE(server("beta").id, before);
  EXPECT_EQ(app_->selectedServerID(), server("beta").id);
  ASSERT_FALSE(seen.empty());
  // The first sighting counts: an observer that met the old id would look for a server the new
  // list no longer has.
  EXPECT_EQ(seen.front(), server("beta").id);
}

TEST_F(SelectionByNameTest, ANameThatIsGoneClearsTheSelection) {
  app_->setSelectedServerID(server("beta").id);
  writeConfig(R"({"mcpServers": {"alpha": {"command": "a"}}})");
  load();
  EXPECT_EQ(app_->selectedServerID(), std::nullopt);
  // The name is forgotten: a server of that name coming back is not selected.
  writeConfig(R"({"mcpServers": {"alpha": {"command": "a"}, "beta": {"command": "b"}}})");
  load();
  EXPECT_EQ(app_->selectedServerID(), std::nullopt);
}

TEST_F(SelectionByNameTest, AnIDNoServerHasFollowsNoNameAndClearingForgets) {
  app_->setSelectedServerID("not-a-listed-id");
  load();
  EXPECT_EQ(app_->selectedServerID(), "not-a-listed-id");
  app_->setSelectedServerID(server("alpha").id);
  // Alpha is still listed after the reload, so only a forgotten name keeps it from being selected
  // again.
  app_->setSelectedServerID(std::nullopt);
  load();
  EXPECT_EQ(app_->selectedServerID(), std::nullopt);
}

}  // namespace
}  // namespace varno::testing
