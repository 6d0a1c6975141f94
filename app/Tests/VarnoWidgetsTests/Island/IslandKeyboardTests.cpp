#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QTest>
#include <fstream>
#include <map>

#include "MainWindowTest.hpp"
#include "QuorlMCPStore/Trash/TrashPayload.hpp"
#include "VarnoTestSupport/TestText.hpp"
#include "Views/Components/SegmentedControl.hpp"
#include "Views/Shell/Account/AccountPill.hpp"
#include "Views/Shell/FocusRing.hpp"
#include "Views/Shell/Island/CommandIsland.hpp"
#include "Views/Shell/SidebarView.hpp"
#include "Views/Shell/ToolbarView.hpp"

namespace varno {
namespace {

using ControlKind = CommandIslandModel::ControlKind;

// The name each of the model's controls goes by in the island.
QString nameOf(ControlKind kind) {
  static const std::map<ControlKind, QString> names{
      {ControlKind::namespaceMenu, "namespaceMenu"},
      {ControlKind::addServer, "addServerButton"},
      {ControlKind::savingsReadout, "savingsReadout"},
      {ControlKind::sourcePicker, "sourcePicker"},
      {ControlKind::newSkill, "newSkillButton"},
      {ControlKind::skillsSync, "skillsSyncButton"},
      {ControlKind::deployMenu, "deployMenuButton"},
      {ControlKind::rulesSync, "rulesSyncButton"},
      {ControlKind::exportRules, "exportRulesButton"},
      {ControlKind::addSecret, "addSecretButton"},
      {ControlKind::refresh, "activityRefreshButton"},
      {ControlKind::emptyTrash, "emptyTrashButton"},
  };
  return names.at(kind);
}

// Every section with each of its controls there and enabled: a namespace (the Servers menu), a
// rule (Deploy), a trashed item (Empty Trash).
class IslandKeyboardTest : public testing::MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    testing::writeText(home_ / ".agent/router_config.json",
                       R"({"mcpServers": {"fetch": {"command": "fetch"}},
                           "namespaces": {"production": {"servers": ["fetch"]}}})");
    servers_.loadServers();
    std::filesystem::create_directories(home_ / ".agent/rules");
    std::ofstream(home_ / ".agent/rules/style.md") << "Keep it short.\n";
    rules_.loadRules();
    ASSERT_TRUE(trash_->trash(TrashKind::server, "old", ServerPayload{"old", {}}));
    dispatcher_.runPending();
    settle();
  }

  void settle() {
    for (int round = 0; round < 3; ++round) QApplication::processEvents();
  }

  CommandIsland& island() const { return *main_->commandIsland(); }
  QWidget* focused() const { return QApplication::focusWidget(); }

  // The island's stops as the model lists its controls: the search field, the section's
  // controls leading to trailing, the list/grid switch.
  std::vector<std::string> expectedStops() {
    std::vector<std::string> names{"searchField"};
    for (const auto& control : main_->commandIslandModel().controls()) {
      names.push_back(nameOf(control.kind).toStdString());
    }
    names.push_back("viewModeToggle");
    return names;
  }

  // Where `widget` lies in the main view.
  QRect placed(QWidget* widget) const {
    return {widget->mapTo(main_, QPoint(0, 0)), widget->size()};
  }
};

TEST_F(IslandKeyboardTest, TabFromTheSidebarReachesEveryIslandControlOnceInOrderWithARing) {
  auto* sidebar = main_->sidebar()->list();
  // The window's own ring, over its chrome (the overlays have theirs).
  auto* ring = main_->findChild<FocusRing*>("focusRing", Qt::FindDirectChildrenOnly);
  EXPECT_NE(ring, nullptr);
  for (const auto section : allAppSections) {
    const std::string name(title(section));
    main_->appModel().setCurrentSection(section);
    settle();
    sidebar->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(focused(), sidebar) << name;
    // Round the whole window, back to the sidebar.
    std::vector<std::string> inIsland;
    std::vector<std::string> unmarked;
    for (int step = 0; step < 80; ++step) {
      QTest::keyClick(focused(), Qt::Key_Tab);
      QWidget* now = focused();
      ASSERT_NE(now, nullptr) << name;
      if (now == sidebar) break;
      const bool chrome = island().isAncestorOf(now) || main_->toolbar()->isAncestorOf(now) ||
                          now == main_->accountPill();
      if (island().isAncestorOf(now)) inIsland.push_back(now->objectName().toStdString());
      if (chrome && !(ring && ring->isVisible() && ring->target() == now &&
                      ring->geometry().contains(placed(now)))) {
        unmarked.push_back(now->objectName().toStdString());
      }
    }
    ASSERT_EQ(focused(), sidebar) << name << ": Tab never came back to the sidebar";
    EXPECT_EQ(inIsland, expectedStops()) << name;
    EXPECT_EQ(unmarked, std::vector<std::string>{}) << name;
    // The ring leaves with the focus.
    EXPECT_FALSE(ring && ring->isVisible()) << name;
  }
}

TEST_F(IslandKeyboardTest, EveryStopActsOnSpaceAndReturn) {
  // The list/grid switch, one stop: Space and Return each flip it, the arrows choose a side.
  auto* toggle = island().viewModeToggle();
  toggle->setFocus(Qt::TabFocusReason);
  ASSERT_EQ(main_->appModel().viewMode(), ViewMode::list);
  QTest::keyClick(toggle, Qt::Key_Space);
  EXPECT_EQ(main_->appModel().viewMode(), ViewMode::grid);
  QTest::keyClick(toggle, Qt::Key_Return);
  EXPECT_EQ(main_->appModel().viewMode(), ViewMode::list);
  QTest::keyClick(toggle, Qt::Key_Right);
  EXPECT_EQ(main_->appModel().viewMode(), ViewMode::grid);
  QTest::keyClick(toggle, Qt::Key_Left);
  EXPECT_EQ(main_->appModel().viewMode(), ViewMode::list);

  // Return presses a glass button as Space does: "Add" opens its popover.
  auto* add = island().findChild<QWidget*>("addServerButton");
  add->setFocus(Qt::TabFocusReason);
  QTest::keyClick(add, Qt::Key_Return);
  ASSERT_TRUE(overlay().isPresenting());
  EXPECT_TRUE(overlay().isPopover());
  overlay().dismiss();

  // The Discover source picker takes the arrows too.
  main_->appModel().setCurrentSection(AppSection::discover);
  auto* source = island().findChild<SegmentedControl*>("sourcePicker");
  source->setFocus(Qt::TabFocusReason);
  QTest::keyClick(source, Qt::Key_Right);
  EXPECT_EQ(main_->appModel().discoverSource(), DiscoverSource::skills);
  // The focus stays on the picker, whose group was not rebuilt under it.
  EXPECT_EQ(focused(), island().findChild<SegmentedControl*>("sourcePicker"));
}

// Each check right after the change, before the event loop runs again: a picture or a frame
// taken then shows the row as it stays.
TEST_F(IslandKeyboardTest, TheRowLaysOutEveryControlOfTheModelAfterASectionChangeAndAResize) {
  const auto check = [this](const std::string& when) {
    auto* row = island().findChild<QWidget*>("sectionControls");
    ASSERT_NE(row, nullptr) << when;
    const QRect inside = island().contentsRect();
    int leading = -1;
    for (const auto& control : main_->commandIslandModel().controls()) {
      const QString name = nameOf(control.kind);
      auto* widget = island().findChild<QWidget*>(name);
      ASSERT_NE(widget, nullptr) << when << " " << name.toStdString();
      EXPECT_TRUE(widget->isVisible()) << when << " " << name.toStdString();
      const QRect area(widget->mapTo(&island(), QPoint(0, 0)), widget->size());
      EXPECT_TRUE(inside.contains(area)) << when << " " << name.toStdString();
      EXPECT_GE(widget->width(), widget->minimumSizeHint().width())
          << when << " " << name.toStdString();
      EXPECT_GT(area.left(), leading) << when << " " << name.toStdString();
      leading = area.right();
    }
    auto* toggle = island().viewModeToggle();
    EXPECT_TRUE(toggle->isVisible()) << when;
    const QRect toggleArea(toggle->mapTo(&island(), QPoint(0, 0)), toggle->size());
    EXPECT_TRUE(inside.contains(toggleArea)) << when;
    if (!island().wrapped()) {
      EXPECT_GT(toggleArea.left(), leading) << when;
    }
    // The window gives the island its whole height.
    EXPECT_EQ(island().height(), island().sizeHint().height()) << when;
  };
  for (const auto section : allAppSections) {
    main_->appModel().setCurrentSection(section);
    check(std::string(title(section)));
  }
  // A new group in the same section (the namespace menu comes and goes) while on screen.
  main_->appModel().setCurrentSection(AppSection::servers);
  testing::writeText(home_ / ".agent/router_config.json",
                     R"({"mcpServers": {"fetch": {"command": "fetch"}}})");
  servers_.loadServers();
  dispatcher_.runPending();
  ASSERT_EQ(island().findChild<QWidget*>("namespaceMenu"), nullptr);
  check("without a namespace");

  for (const QSize size : {window_->minimumSize(), QSize(1180, 800)}) {
    window_->resize(size);
    settle();
    for (const auto section : allAppSections) {
      main_->appModel().setCurrentSection(section);
      check(std::to_string(size.width()) + " wide, " + std::string(title(section)));
    }
  }
}

}  // namespace
}  // namespace varno
