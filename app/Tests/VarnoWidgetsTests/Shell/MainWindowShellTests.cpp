/*
 * Checks the parts around a section's content: the toolbar, the wiring popover, the inspector
 * column and what happens when the window appears. Tests click the widgets, then compare what is
 * shown with the models behind it and with files under home_. Work that ends on the dispatcher is
 * run by hand before its result is read. Hiding and showing the same window stands for a new
 * appearance.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <fstream>

#include "MainWindowTest.hpp"
#include "Views/Components/InspectorIsland.hpp"
#include "Views/Shell/AppWindow.hpp"
#include "Views/Shell/MainWindowView.hpp"
#include "Views/Shell/OverlayHost.hpp"
#include "Views/Shell/ToolbarView.hpp"
#include "Views/Shell/WiringPopoverView.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

class MainWindowShellTest : public testing::MainWindowTest {
 protected:
  QString labelText(QWidget* root, const char* name) const {
    auto* label = root->findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<none>");
  }
};

TEST_F(MainWindowShellTest, TheToolbarFollowsTheSectionAndRefreshesOnceAtATime) {
  auto* title = find<QLabel>("toolbarTitle");
  auto* toggle = find<QToolButton>("inspectorToggle");
  auto* refresh = find<QToolButton>("refreshAllButton");
  auto* pill = find<WiringPill>("wiringPill");
  ASSERT_TRUE(title && toggle && refresh && pill);
  EXPECT_EQ(title->text(), "Servers");
  // The row spans the detail column, right of the sidebar.
  auto* detail = find<QWidget>("detail");
  EXPECT_EQ(main_->toolbar()->width(), detail->width());
  // The detail column's left edge, taken in the main view's coordinates, is past 0 because the
  // sidebar lies to its left.
  EXPECT_GT(detail->mapTo(main_, QPoint(0, 0)).x(), 0);
  EXPECT_EQ(pill->text(), "0/7 wired");
  EXPECT_EQ(pill->accessibleName(), "0 of 7 wired");
  EXPECT_EQ(pill->toolTip(), "Show how many agent systems are wired to the router");
  EXPECT_TRUE(toggle->isVisible());
  EXPECT_EQ(toggle->toolTip(), "Hide inspector");

  QTest::mouseClick(toggle, Qt::LeftButton);
  EXPECT_FALSE(main_->appModel().inspectorVisible());
  EXPECT_FALSE(main_->inspectorSlot()->isVisible());
  EXPECT_EQ(toggle->toolTip(), "Show inspector");
  // Turns the inspector on again, so that its absence in Activity below comes from the section and
  // not from the toggle.
  QTest::mouseClick(toggle, Qt::LeftButton);

  main_->appModel().setCurrentSection(AppSection::activity);
  EXPECT_EQ(title->text(), "Activity");
  EXPECT_FALSE(toggle->isVisible());
  EXPECT_FALSE(main_->inspectorSlot()->isVisible());
  main_->appModel().setCurrentSection(AppSection::servers);

  QTest::mouseClick(refresh, Qt::LeftButton);
  EXPECT_FALSE(refresh->isVisible());
  EXPECT_TRUE(find<QWidget>("refreshSpinner")->isVisible());
  // The button is hidden by now, so the second request goes straight to the model. It must start
  // nothing, which is why the count below is still 1.
  main_->toolbarModel().clickRefresh();
  // The order matters: the harvest must be over before the dispatcher runs, or its result might
  // not be queued yet.
  main_->refreshAll().waitForHarvest();
  dispatcher_.runPending();
  EXPECT_EQ(harvests_, 1);
  EXPECT_TRUE(refresh->isVisible());
  EXPECT_FALSE(find<QWidget>("refreshSpinner")->isVisible());
}

TEST_F(MainWindowShellTest, ThePillOpensTheWiringPopoverWhichWiresAndClosesOnEscape) {
  QTest::mouseClick(find<WiringPill>("wiringPill"), Qt::LeftButton);
  auto* overlay = window_->overlayHost();
  ASSERT_TRUE(overlay->isPopover());
  // The cast gives null if the overlay holds something other than the wiring popover.
  auto* popover = dynamic_cast<WiringPopoverView*>(overlay->content());
  ASSERT_NE(popover, nullptr);
  dispatcher_.runPending();
  EXPECT_EQ(labelText(popover, "wiringTitle"), "Router Wiring");
  EXPECT_EQ(labelText(popover, "wiringCount"), "0/7");
  EXPECT_EQ(labelText(popover, "statusText.Cursor"), "Not configured");
  EXPECT_EQ(popover->findChild<QWidget*>("status.Cursor")->toolTip(),
            "No config file for this client yet. Wire it to create one pointing at the Varno "
            "router.");

  // The router is not installed in this home: the row says so in red.
  QTest::mouseClick(popover->findChild<QPushButton*>("action.Cursor"), Qt::LeftButton);
  // Read without running the dispatcher: the refusal must be there as soon as the click returns.
  EXPECT_EQ(labelText(popover, "resultText.Cursor"),
            "Native router not installed at ~/.agent/bin/quorl-mcp-router — build & install it "
            "first.");

  fs::create_directories(home_ / ".agent/bin");
  // A text file without execute permission is enough for wiring to succeed, so the router is not
  // started here.
  std::ofstream(home_ / ".agent/bin/quorl-mcp-router") << "#!/bin/sh\n";
  QTest::mouseClick(popover->findChild<QPushButton*>("action.Cursor"), Qt::LeftButton);
  dispatcher_.runPending();
  EXPECT_EQ(labelText(popover, "resultText.Cursor"),
            "Wired — imported 0 servers. Restart Cursor to apply.");
  EXPECT_EQ(labelText(popover, "statusText.Cursor"), "Connected");
  EXPECT_EQ(popover->findChild<QPushButton*>("action.Cursor")->text(), "Unwire");
  EXPECT_EQ(labelText(popover, "wiringCount"), "1/7");
  // The toolbar's pill must follow the popover's count, from 0/7 to 1/7.
  EXPECT_EQ(find<WiringPill>("wiringPill")->text(), "1/7 wired");

  QTest::keyClick(overlay, Qt::Key_Escape);
  EXPECT_FALSE(overlay->isPresenting());
  // Escape closes the overlay, and the toolbar's model must learn of it.
  EXPECT_FALSE(main_->toolbarModel().showWiringPopover());
}

TEST_F(MainWindowShellTest, TheInspectorShowsTheEmptyStateAndItsShortcuts) {
  auto* island = main_->inspectorIsland();
  EXPECT_EQ(labelText(island, "emptyStateTitle"), "No Server Selected");
  EXPECT_EQ(labelText(island, "emptyStateSummary"), "0 servers · 0 active");
  auto* add = island->findChild<QPushButton*>("emptyStateAction");
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add->text(), "Add Server");
  QTest::mouseClick(add, Qt::LeftButton);
  // Opening the sheet shows in two places, the routing state and the overlay's content, and Cancel
  // has to clear both.
  EXPECT_TRUE(main_->inspectorRouting().showAddServer());
  auto* sheet = window_->overlayHost()->content();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->objectName(), "addServerSheet");
  QTest::mouseClick(sheet->findChild<QPushButton*>("cancelAddServer"), Qt::LeftButton);
  EXPECT_FALSE(main_->inspectorRouting().showAddServer());
  EXPECT_FALSE(window_->overlayHost()->isPresenting());

  fs::create_directories(home_ / ".agent/skills");
  main_->appModel().setCurrentSection(AppSection::skills);
  // Looked up again by the same name, because the empty state now belongs to Skills and the
  // earlier pointer may be stale.
  auto* newSkill = island->findChild<QPushButton*>("emptyStateAction");
  ASSERT_NE(newSkill, nullptr);
  EXPECT_EQ(newSkill->text(), "New Skill");
  QTest::mouseClick(newSkill, Qt::LeftButton);
  ASSERT_EQ(skills_.skills().size(), 1u);
  // One skill takes the singular, and a new skill counts as active from the start.
  EXPECT_EQ(labelText(island, "emptyStateSummary"), "1 skill · 1 active");

  // A selection leaves the empty state; no placeholder stands in for an inspector any more.
  main_->appModel().setSelectedSkillID(skills_.skills()[0].id);
  EXPECT_EQ(labelText(island, "emptyStateTitle"), "<none>");
  EXPECT_EQ(labelText(island, "placeholderTitle"), "<none>");
}

// The saved width is first held between 300 and 1000, then cut to what the detail column allows. A
// saved 100 becomes 300, 2000 becomes 1000 and 450 stays, each before that second bound.
TEST_F(MainWindowShellTest, TheSavedWidthIsClampedOnEveryAppearance) {
  struct Case {
    double saved;
    int windowWidth;
    int expected;  // before the window's own bound
  };
  const Case cases[] = {{2000, 1600, 1000}, {100, 1180, 300}, {2000, 960, 1000}, {450, 1180, 450}};
  for (const auto& c : cases) {
    storage_.setNumber("InspectorWidth", c.saved);
    // The width is applied when the window appears, so the window is hidden, resized and shown
    // again for each case.
    window_->hide();
    window_->resize(c.windowWidth, 700);
    window_->show();
    const int detail = main_->findChild<QWidget*>("detail")->width();
    // The bound depends on the detail column's real width, so it is worked out after the window is
    // shown. The cast drops any fraction.
    const int expected = std::min(c.expected, int(InspectorColumnWidth::upperBound(detail)));
    EXPECT_EQ(main_->inspectorIsland()->width(), expected) << c.saved << " in " << detail;
    // The slot is 28 wider than the island: an island of 300 gives a slot of 328.
    EXPECT_EQ(main_->inspectorSlot()->width(), expected + 28);
  }
}

TEST_F(MainWindowShellTest, AppearanceWithNoRetentionRemovesNothingFromTheTrash) {
  const auto record = home_ / ".agent/.trash/7A2B3C4D-5E6F-4A1B-9C2D-3E4F5A6B7C8D.json";
  // copy_file() creates no folders, so the trash folder must already exist in this home.
  fs::copy_file(fs::path(VARNO_SHOTS_HOME) / ".agent/.trash" / record.filename(), record);
  // The record was put on disk without the store's knowledge, so the store has to read its folder
  // again.
  trash_->reload();
  dispatcher_.runPending();
  ASSERT_EQ(trash_->items().size(), 1u);
  // The order matters: 30 days removes the only item and so comes last. Taken literally, 0 or -3
  // days would make every item overdue, but both must keep it.
  for (const auto& [days, left] :
       std::vector<std::pair<int, std::size_t>>{{0, 1}, {-3, 1}, {30, 0}}) {
    storage_.setInteger("TrashRetentionDays", days);
    window_->hide();
    window_->show();
    // Runs any removal queued by the appearance, so that the count shows its effect.
    dispatcher_.runPending();
    EXPECT_EQ(trash_->items().size(), left) << days;
  }
}

}  // namespace
}  // namespace varno
