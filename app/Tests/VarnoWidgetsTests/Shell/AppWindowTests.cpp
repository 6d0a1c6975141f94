/*
 * Drives a real AppWindow through its widgets and reads the outcome back from the window, from
 * storage_ and from the sidebar's items. The stored flag VarnoDidOnboardV1 decides which screen a
 * new window holds, so a test that needs the main view sets the flag before it builds the window.
 * Changes to the trash are followed by dispatcher_.runPending(), which runs the queued work before
 * the sidebar is read.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "QuorlMCPStore/Trash/TrashPayload.hpp"
#include "Views/Onboarding/OnboardingFlow.hpp"
#include "Views/Settings/SettingsWindow.hpp"
#include "Views/Shell/AppWindow.hpp"
#include "Views/Shell/MainWindowView.hpp"
#include "Views/Shell/SidebarView.hpp"
#include "WidgetTestContext.hpp"

namespace varno {
namespace {

class AppWindowTest : public testing::WidgetTest {};

// The flag is not stored here, so the window starts in onboarding at 760 by 600 and has no main
// view until openVarno().
TEST_F(AppWindowTest, LeavingOnboardingSwitchesTheSameWindowToTheMainWindowAndRemembersIt) {
  AppWindow window(context_);
  window.show();
  EXPECT_EQ(window.mainView(), nullptr);
  auto* flow = window.onboardingFlow();
  ASSERT_NE(flow, nullptr);
  EXPECT_TRUE(flow->isVisible());
  EXPECT_EQ(window.size(), QSize(760, 600));
  flow->openVarno();
  ASSERT_NE(window.mainView(), nullptr);
  EXPECT_TRUE(window.mainView()->isVisible());
  EXPECT_EQ(storage_.boolean("VarnoDidOnboardV1"), true);
  EXPECT_EQ(window.size(), QSize(AppWindow::initialWidth, AppWindow::initialHeight));
  EXPECT_EQ(window.minimumSize(), QSize(900, 560));
}

TEST_F(AppWindowTest, SidebarClicksSwitchSectionsAndTheInspectorFollows) {
  storage_.setBoolean("VarnoDidOnboardV1", true);
  AppWindow window(context_);
  window.show();
  auto* main = window.mainView();
  ASSERT_NE(main, nullptr);
  auto* list = window.findChild<QListWidget*>("sidebarList");
  ASSERT_NE(list, nullptr);
  // An assertion, not an expectation, because rows 0, 2, 3 and 6 are dereferenced below.
  ASSERT_EQ(list->count(), 7);
  EXPECT_EQ(list->item(0)->text(), "Servers");
  EXPECT_TRUE(main->inspectorSlot()->isVisible());

  // Servers comes last so that its click is a real change, back from Trash.
  for (const auto& [row, section] : std::vector<std::pair<int, AppSection>>{
           {3, AppSection::rules}, {6, AppSection::trash}, {0, AppSection::servers}}) {
    // visualItemRect() answers in the viewport's coordinates, so the click must go to the viewport
    // and not to the list itself.
    const QRect rect = list->visualItemRect(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    EXPECT_EQ(main->appModel().currentSection(), section);
    EXPECT_TRUE(main->sectionView(section)->isVisible());
    EXPECT_EQ(main->inspectorSlot()->isVisible(), hasInspector(section));
  }
  // Without the skills' catalog the Skills section has no screen, and shows nothing.
  EXPECT_EQ(main->sectionView(AppSection::skills), nullptr);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    list->visualItemRect(list->item(2)).center());
  EXPECT_TRUE(main->findChild<QWidget*>("noSection")->isVisible());
}

TEST_F(AppWindowTest, TheTrashRowShowsTheNumberOfTrashedItems) {
  storage_.setBoolean("VarnoDidOnboardV1", true);
  AppWindow window(context_);
  window.show();
  auto* list = window.findChild<QListWidget*>("sidebarList");
  // Reads the item again on each call. An empty trash gives an empty badge, not "0".
  auto badge = [&] { return list->item(6)->data(SidebarView::badgeRole).toString(); };
  EXPECT_EQ(badge(), "");
  for (const auto* name : {"a", "b", "c"}) {
    ASSERT_TRUE(trash_->trash(TrashKind::server, name, ServerPayload{name, {}}));
  }
  dispatcher_.runPending();
  EXPECT_EQ(badge(), "3");
  // The row next to Trash stays without a badge: the count belongs to one row.
  EXPECT_EQ(list->item(5)->data(SidebarView::badgeRole).toString(), "");
  trash_->empty();
  dispatcher_.runPending();
  EXPECT_EQ(badge(), "");
}

TEST_F(AppWindowTest, TheMenuHoldsTheApplicationCommandsAndUpdatesAreOffWithoutAnUpdater) {
  AppWindow window(context_);
  auto* check = window.checkForUpdatesAction();
  EXPECT_EQ(check->text(), "Check for Updates…");
  EXPECT_FALSE(check->isEnabled());
  auto* settings = window.findChild<QAction*>("settingsAction");
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->text(), "Settings…");
  EXPECT_EQ(settings->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
  auto* quit = window.findChild<QAction*>("quitAction");
  ASSERT_NE(quit, nullptr);
  EXPECT_EQ(quit->text(), "Quit Varno");
  EXPECT_EQ(quit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
  // The window was never shown and is still in onboarding, yet the command must open the settings.
  settings->trigger();
  EXPECT_TRUE(window.settingsWindow()->isVisible());
}

}  // namespace
}  // namespace varno
