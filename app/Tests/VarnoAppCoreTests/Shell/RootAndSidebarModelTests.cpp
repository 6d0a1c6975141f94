/*
 * Checks the two models that decide what the window shows: onboarding or the main window, and the
 * sidebar's rows, badge and selected section. RootModel reads its flag through an
 * ObservableUserDefaults laid over in-memory storage, so a second model built on the same defaults
 * plays the next launch. The sidebar cases join an AppModel with a TrashManager under the
 * temporary root, and they run the dispatcher's pending work before they read the badge.
 */
#include <gtest/gtest.h>

#include "Managers/Trash/ManagerTrashRestorer.hpp"
#include "Managers/Trash/TrashManager.hpp"
#include "QuorlMCPStore/Trash/TrashPayload.hpp"
#include "VarnoControlPlane/InMemoryUserDefaults.hpp"
#include "VarnoControlPlane/ManualDispatcher.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "ViewModels/Shell/RootModel.hpp"
#include "ViewModels/Shell/SidebarModel.hpp"

namespace varno {
namespace {

TEST(RootModel, OnboardingUntilCompletedThenTheMainWindowForGood) {
  InMemoryUserDefaults storage;
  ObservableUserDefaults defaults(storage);
  RootModel model(defaults);
  int changes = 0;
  model.addObserver([&] { ++changes; });
  EXPECT_TRUE(model.showsOnboarding());
  model.completeOnboarding();
  EXPECT_FALSE(model.showsOnboarding());
  EXPECT_EQ(storage.boolean(RootModel::didOnboardKey), true);
  EXPECT_EQ(changes, 1);
  // This session stays onboarded even when the setting is taken away.
  defaults.removeValue(RootModel::didOnboardKey);
  // The flag is gone from the defaults by now, so this answer rests on what the model itself
  // remembers, and the unchanged count shows that the removal was not announced.
  EXPECT_FALSE(model.showsOnboarding());
  EXPECT_EQ(changes, 1);
  // The next launch asks again.
  EXPECT_TRUE(RootModel(defaults).showsOnboarding());
}

TEST(RootModel, AStoredFlagShowsTheMainWindowAtOnce) {
  InMemoryUserDefaults storage;
  // Set before the model exists, so only its constructor or a fresh read can find the flag; no
  // change notification could deliver it.
  storage.setBoolean(RootModel::didOnboardKey, true);
  ObservableUserDefaults defaults(storage);
  EXPECT_FALSE(RootModel(defaults).showsOnboarding());
}

class SidebarModelTest : public testing::TemporaryHomeTest {
 protected:
  ManualDispatcher dispatcher_;
  ManagerTrashRestorer restorer_;  // never asked to restore here
};

TEST_F(SidebarModelTest, RowsInOrderWithTheTrashCountAsBadge) {
  TrashManager trash(root_ / "trash", dispatcher_, restorer_);
  InMemoryUserDefaults defaults;
  AppModel app(defaults);
  SidebarModel sidebar(app, trash);
  int changes = 0;
  sidebar.addObserver([&] { ++changes; });

  auto rows = sidebar.rows();
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows.front().title, "Servers");
  EXPECT_EQ(rows.back().symbol, "trash");
  for (const auto& row : rows) EXPECT_FALSE(row.badge.has_value()) << row.title;

  for (const auto* name : {"a", "b", "c"}) {
    ASSERT_TRUE(trash.trash(TrashKind::server, name, ServerPayload{name, {}}));
  }
  dispatcher_.runPending();
  // Three trashings may be published together, so the count is at least one, not three.
  EXPECT_GE(changes, 1);
  EXPECT_EQ(sidebar.rows().back().badge, "3");
  EXPECT_FALSE(sidebar.rows().front().badge.has_value());

  trash.empty();
  dispatcher_.runPending();
  EXPECT_FALSE(sidebar.rows().back().badge.has_value());
}

TEST_F(SidebarModelTest, AnEmptySelectionKeepsTheCurrentSection) {
  TrashManager trash(root_ / "trash", dispatcher_, restorer_);
  InMemoryUserDefaults defaults;
  AppModel app(defaults);
  SidebarModel sidebar(app, trash);
  sidebar.select(AppSection::vault);
  EXPECT_EQ(app.currentSection(), AppSection::vault);
  // Without this rule the section shown would vanish with the highlight; vault, chosen above, has
  // to survive.
  sidebar.select(std::nullopt);
  EXPECT_EQ(sidebar.selection(), AppSection::vault);
}

}  // namespace
}  // namespace varno
