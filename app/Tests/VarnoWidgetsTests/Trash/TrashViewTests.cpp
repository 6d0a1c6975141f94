// The Trash section over a real trash in a temporary home: its rows restore and delete through
// the trash, and "Empty Trash" asks with the command island's confirmation.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include "MainWindowTest.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "Views/Components/ElidedLabel.hpp"
#include "Views/Trash/TrashView.hpp"

namespace varno::testing {
namespace {

// Checks the section at two levels: as a view built by hand over its own trash and a chosen clock,
// and inside the main window, where the overlay can present a confirmation. Both put servers in
// the trash through its manager, run the dispatcher so that the view catches up, then click row or
// header buttons found by object name. Results are read from the widgets as well as from the
// manager's items or the files on disk. This helper supplies the server entry that those payloads
// carry.
ServerEntry npxEntry(const std::string& package) {
  ServerEntry entry;
  entry.command = "npx";
  entry.args = std::vector<std::string>{"-y", package};
  return entry;
}

class TrashViewTest : public WidgetTest {};

TEST_F(TrashViewTest, RestoreGivesTheServerBackToTheStore) {
  ManagerTrashRestorer restorer(servers_, skills_, rules_);
  TrashManager trash(home_ / ".agent/.trash", dispatcher_, restorer);
  AppModel app(defaults_);
  // Declared last so that it is destroyed first, while the app model and the trash it was given
  // still exist.
  TrashView view(app, trash, defaults_, {});
  view.show();
  auto* stack = view.findChild<QStackedWidget*>();
  EXPECT_EQ(stack->currentWidget()->objectName(), "trashEmpty");

  ASSERT_TRUE(trash.trash(TrashKind::server, "weather", ServerPayload{"weather", npxEntry("w")}));
  dispatcher_.runPending();
  EXPECT_EQ(stack->currentWidget()->objectName(), "trashContent");
  EXPECT_EQ(view.findChild<QLabel*>("trashCount")->text(), "1 item in Trash");
  const auto id = trash.items().front().id;
  // Each row is named after its item's id, which is created when the item is trashed and so has to
  // be read back first.
  auto* row = view.findChild<QWidget*>(QStringLiteral("trashRow.") + QString::fromStdString(id));
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->findChild<ElidedLabel*>("trashName")->text(), "weather");
  auto* restore = row->findChild<QPushButton*>("restore");
  EXPECT_EQ(restore->toolTip(), "Restore this server");

  QTest::mouseClick(restore, Qt::LeftButton);
  dispatcher_.runPending();
  // Reading the file shows that the restore reached the saved configuration and did not merely
  // drop the row. The quotes in the search keep it from matching a longer name that contains the
  // word.
  const auto config = readFile(home_ / ".agent/router_config.json");
  EXPECT_NE(config.find("\"weather\""), std::string::npos) << config;
  EXPECT_TRUE(trash.items().empty());
  EXPECT_EQ(stack->currentWidget()->objectName(), "trashEmpty");
}

// While the section is shown its rows' relative times follow the clock, and a row's button that
// holds the keys keeps them when the row is drawn again.
TEST_F(TrashViewTest, RelativeTimesFollowTheClockWhileShown) {
  ManagerTrashRestorer restorer(servers_, skills_, rules_);
  TrashManager trash(home_ / ".agent/.trash", dispatcher_, restorer);
  ASSERT_TRUE(trash.trash(TrashKind::server, "weather", ServerPayload{"weather", npxEntry("w")}));
  dispatcher_.runPending();
  // Starts one second after the deletion, so the first subtitle is exactly "1 second ago" however
  // slowly the test runs.
  std::chrono::system_clock::time_point now =
      trash.items().front().deletedAt + std::chrono::seconds(1);
  AppModel app(defaults_);
  // The clock captures the variable by reference, so every later change to it is what the view
  // reads.
  TrashView view(app, trash, defaults_, {}, [&now] { return now; });
  view.show();
  QApplication::setActiveWindow(&view);
  // Looks the label up afresh on each call, because a redraw may replace the row and leave an old
  // pointer dangling.
  const auto subtitle = [&] { return view.findChild<ElidedLabel*>("trashSubtitle")->text(); };
  EXPECT_TRUE(subtitle().contains("deleted 1 second ago")) << subtitle().toStdString();
  view.findChild<QPushButton*>("restore")->setFocus(Qt::TabFocusReason);

  now += std::chrono::seconds(1);
  // Two clocks have to move together: the variable sets the time that is read, while the
  // dispatcher fires the delayed work that redraws the row. With both one second on, the age goes
  // from 1 to 2 seconds.
  dispatcher_.advance(std::chrono::seconds(1));
  // Widgets released with deleteLater() stay children until this event is handled, and findChild()
  // could otherwise return the old row.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(subtitle().contains("deleted 2 seconds ago")) << subtitle().toStdString();
  EXPECT_EQ(QApplication::focusWidget(), view.findChild<QPushButton*>("restore"));

  view.hide();
  now += std::chrono::minutes(5);
  // Five seconds is well past the one that brought a redraw above, so an unchanged subtitle means
  // the hidden view did not follow the clock.
  dispatcher_.advance(std::chrono::seconds(5));
  EXPECT_TRUE(subtitle().contains("deleted 2 seconds ago")) << "not followed while hidden";
}

class TrashSectionTest : public MainWindowTest {
 protected:
  // Adds two servers to whatever the trash already holds, then switches the main window to the
  // section. The items are delivered before the switch, so the section opens on a filled trash.
  TrashView* showTrash() {
    for (const auto* name : {"alpha", "beta"}) {
      EXPECT_TRUE(trash_->trash(TrashKind::server, name, ServerPayload{name, npxEntry(name)}));
    }
    dispatcher_.runPending();
    main_->appModel().setCurrentSection(AppSection::trash);
    auto* view = find<TrashView>("trashView");
    EXPECT_NE(view, nullptr);
    return view;
  }

  int rowCount(TrashView* view) const {
    int rows = 0;
    for (auto* row : view->findChildren<QWidget*>()) {
      // Rows are recognised by the prefix of their name, and hidden ones are left out, so the
      // count is what a user would see.
      if (row->objectName().startsWith("trashRow.") && row->isVisible()) ++rows;
    }
    return rows;
  }
};

TEST_F(TrashSectionTest, DeleteNowRemovesOneItemWithoutADialog) {
  auto* view = showTrash();
  ASSERT_EQ(rowCount(view), 2);
  // Takes the first match among the two rows. Which server goes does not matter, as only the
  // counts are checked.
  auto* remove = view->findChild<QToolButton*>("deleteNow");
  EXPECT_EQ(remove->toolTip(), "Delete now (permanent)");
  QTest::mouseClick(remove, Qt::LeftButton);
  // Checked before the dispatcher runs, right after the click, when a confirmation would already
  // be up as it is for the header button in the next test.
  EXPECT_FALSE(overlay().isPresenting());
  dispatcher_.runPending();
  EXPECT_EQ(trash_->items().size(), 1u);
  EXPECT_EQ(rowCount(view), 1);
  EXPECT_EQ(view->findChild<QLabel*>("trashCount")->text(), "1 item in Trash");
}

TEST_F(TrashSectionTest, EmptyTrashAsksWithTheIslandsConfirmationAndCancelKeepsTheItems) {
  auto* view = showTrash();
  auto* empty = view->findChild<QPushButton*>("emptyTrashHeaderButton");
  ASSERT_NE(empty, nullptr);
  QTest::mouseClick(empty, Qt::LeftButton);
  ASSERT_TRUE(overlay().isPresenting());
  auto* sheet = overlay().content();
  EXPECT_EQ(sheet->objectName(), "emptyTrashConfirmation");
  QTest::mouseClick(sheet->findChild<QPushButton*>("cancelEmptyTrash"), Qt::LeftButton);
  dispatcher_.runPending();
  EXPECT_FALSE(overlay().isPresenting());
  EXPECT_EQ(trash_->items().size(), 2u);
  EXPECT_EQ(rowCount(view), 2);

  QTest::mouseClick(empty, Qt::LeftButton);
  // The content is fetched again because the cancelled sheet is gone and the second click
  // presented a new one.
  QTest::mouseClick(overlay().content()->findChild<QPushButton*>("confirmEmptyTrash"),
                    Qt::LeftButton);
  dispatcher_.runPending();
  EXPECT_TRUE(trash_->items().empty());
  EXPECT_EQ(view->findChild<QStackedWidget*>()->currentWidget()->objectName(), "trashEmpty");
}

TEST_F(TrashSectionTest, ShowingTheSectionPurgesWhatOutlivedTheRetention) {
  // Seven days is 168 hours and the record below is 192 hours old, so it falls outside the limit
  // while the two fresh servers stay inside it.
  defaults_.setInteger(TrashManager::retentionDaysKey, 7);
  // A record deleted eight days ago, written as the trash writes it.
  TrashedItem old{"0F1E2D3C-4B5A-4968-8776-655443322110", TrashKind::skill, "old notes",
                  std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now() -
                                                           std::chrono::hours(24 * 8)),
                  SkillPayload{"old-notes.md", "# old"}.encoded()};
  // Written straight to disk because trash() takes no deletion time. The file is named after the
  // id, and the reload makes the manager pick it up.
  writeFileAtomically(home_ / ".agent/.trash" / (old.id + ".json"), old.encoded());
  trash_->reload();
  auto* view = showTrash();
  dispatcher_.runPending();
  // Three items went in, the old skill and the two servers from showTrash(), so two left means
  // only the expired one was purged.
  ASSERT_EQ(trash_->items().size(), 2u);
  EXPECT_EQ(rowCount(view), 2);
  EXPECT_EQ(view->findChild<QLabel*>("trashRetention")->text(),
            "Items are removed 7 days after deletion.");
}

}  // namespace
}  // namespace varno::testing
