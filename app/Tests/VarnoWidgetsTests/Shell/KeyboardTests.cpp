/*
 * Sends keys to a full main window and checks where the focus goes, which button is pressed and
 * what closes. Each key goes to the widget that has the focus at that moment, since the key before
 * it may have moved the focus or closed a sheet. Some tests present a small form through the
 * overlay host, whose buttons note their press in the fixture and then dismiss the form. The
 * others use the window's own sheets, the account popover, the section lists, the sidebar and the
 * settings window.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <filesystem>
#include <fstream>
#include <string>

#include "MainWindowTest.hpp"
#include "QuorlMCPStore/Trash/TrashPayload.hpp"
#include "Views/Components/InteractiveGlassButton.hpp"
#include "Views/Components/Sections/SelectableSectionView.hpp"
#include "Views/Settings/SettingsWindow.hpp"
#include "Views/Shell/FocusRing.hpp"
#include "Views/Shell/Island/CommandIsland.hpp"
#include "Views/Shell/SidebarView.hpp"

namespace varno {
namespace {

class KeyboardTest : public testing::MainWindowTest {
 protected:
  // Null when no widget of the application has the focus, so tests that may meet this assert
  // first.
  QWidget* focused() const { return QApplication::focusWidget(); }

  // A sheet like the ones to come: a field, a plain control, then Cancel and the default Save.
  void presentForm() {
    // Qt's Tab order follows the order in which the controls are created: field, more, cancel,
    // save. Both click handlers hold a copy of dismiss, so either button closes the sheet.
    overlay().present([this](OverlayHost::Dismiss dismiss) {
      auto* form = new QWidget;
      form->setObjectName("form");
      auto* layout = new QVBoxLayout(form);
      auto* field = new QLineEdit(form);
      field->setObjectName("field");
      layout->addWidget(field);
      auto* more = new QPushButton("More", form);
      more->setObjectName("more");
      layout->addWidget(more);
      auto* cancel = new QPushButton("Cancel", form);
      cancel->setObjectName("cancel");
      // Names the button that Escape has to press, wherever the focus is.
      OverlayHost::markCancel(cancel);
      layout->addWidget(cancel);
      auto* save = new QPushButton("Save", form);
      save->setObjectName("save");
      save->setDefault(true);
      layout->addWidget(save);
      QObject::connect(cancel, &QPushButton::clicked, [this, dismiss] {
        pressed.push_back("cancel");
        dismiss();
      });
      QObject::connect(save, &QPushButton::clicked, [this, dismiss] {
        pressed.push_back("save");
        dismiss();
      });
      return form;
    });
  }

  // Call it only while a sheet is presented: content() is used without a check.
  QWidget* formChild(const char* name) const {
    return overlay().content()->findChild<QWidget*>(QString::fromLatin1(name));
  }

  // Lives in the fixture, so it can be read after the form is gone. Presses add up over several
  // sheets until a test clears it.
  std::vector<std::string> pressed;
};

TEST_F(KeyboardTest, ASheetTakesTheFocusKeepsTabInsideWithARingAndGivesTheFocusBack) {
  // Gives the focus a known place beneath the sheet, which must have it again after the sheet
  // closes.
  main_->commandIsland()->searchField()->setFocus();
  presentForm();
  ASSERT_EQ(focused(), formChild("field"));
  auto* ring = overlay().focusRing();
  EXPECT_TRUE(ring->isVisible());
  EXPECT_EQ(ring->target(), formChild("field"));
  // The field's geometry is relative to the form. Adding the form's position moves it into the
  // coordinates of the form's parent, where it is compared with the ring.
  EXPECT_TRUE(ring->geometry().contains(
      formChild("field")->geometry().translated(overlay().content()->pos())));

  // Tab runs round the sheet's controls and never into the window beneath; Shift+Tab goes back.
  std::vector<QString> order;
  // Five steps over four controls: the fourth wraps from Save to the field, and the fifth shows
  // that the round goes on from there.
  for (int step = 0; step < 5; ++step) {
    QTest::keyClick(focused(), Qt::Key_Tab);
    order.push_back(focused()->objectName());
    EXPECT_EQ(ring->target(), focused());
  }
  EXPECT_EQ(order, (std::vector<QString>{"more", "cancel", "save", "field", "more"}));
  // The focus is on More: one step back reaches the field, the second wraps to Save.
  QTest::keyClick(focused(), Qt::Key_Backtab);
  QTest::keyClick(focused(), Qt::Key_Backtab);
  EXPECT_EQ(focused(), formChild("save"));

  // Save has the focus and is the default, yet Escape must press Cancel.
  QTest::keyClick(focused(), Qt::Key_Escape);
  EXPECT_EQ(pressed, std::vector<std::string>{"cancel"});
  EXPECT_FALSE(overlay().isPresenting());
  EXPECT_FALSE(ring->isVisible());
  EXPECT_EQ(focused(), main_->commandIsland()->searchField());
}

// A sheet's own overlay (a confirmation over it) goes away while its content holds the focus:
// the focus change it causes must not reach the host being destroyed.
TEST_F(KeyboardTest, AnOverlayDestroyedWhileItsContentHasTheFocusTakesNoFocusChange) {
  auto* inner = new OverlayHost(main_->commandIsland()->window());
  inner->present([](OverlayHost::Dismiss) {
    auto* field = new QLineEdit;
    field->setObjectName("innerField");
    return field;
  });
  ASSERT_NE(focused(), nullptr);
  ASSERT_EQ(focused()->objectName(), QStringLiteral("innerField"));
  delete inner;
  // After the delete the focus may be nowhere, so null is read as an empty name. Getting past the
  // delete without a crash is as much the point as the name.
  EXPECT_NE(focused() ? focused()->objectName() : QString(), QStringLiteral("innerField"));
}

TEST_F(KeyboardTest, ReturnPressesTheDefaultButtonWhereverTheFocusIs) {
  // More is itself a button, so starting there shows that Return presses the default button and
  // not the focused one.
  for (const char* start : {"field", "more"}) {
    // Drops the press of the round before; the sheet itself was closed by that round's Return.
    pressed.clear();
    presentForm();
    formChild(start)->setFocus();
    QTest::keyClick(focused(), Qt::Key_Return);
    EXPECT_EQ(pressed, std::vector<std::string>{"save"}) << start;
    EXPECT_FALSE(overlay().isPresenting()) << start;
  }
}

TEST_F(KeyboardTest, TheWindowsSheetsCloseFromTheKeyboard) {
  // About: one button, which Return and Escape both press.
  for (const auto key : {Qt::Key_Return, Qt::Key_Escape}) {
    window_->showAbout();
    ASSERT_TRUE(overlay().isPresenting());
    // isAncestorOf() is false for null, so this also fails when nothing has the focus.
    ASSERT_TRUE(overlay().content()->isAncestorOf(focused()));
    QTest::keyClick(focused(), key);
    EXPECT_FALSE(overlay().isPresenting()) << key;
  }

  // The Empty Trash confirmation: Escape is its Cancel and keeps every item.
  ASSERT_TRUE(trash_->trash(TrashKind::server, "fetch", ServerPayload{"fetch", {}}));
  dispatcher_.runPending();
  main_->appModel().setCurrentSection(AppSection::trash);
  QTest::mouseClick(main_->commandIsland()->findChild<InteractiveGlassButton*>("emptyTrashButton"),
                    Qt::LeftButton);
  ASSERT_EQ(overlay().content()->objectName(), "emptyTrashConfirmation");
  ASSERT_TRUE(overlay().content()->isAncestorOf(focused()));
  QTest::keyClick(focused(), Qt::Key_Escape);
  // Runs whatever the closing sheet may have queued, so that a wrongly started emptying would show
  // in the count below.
  dispatcher_.runPending();
  EXPECT_FALSE(overlay().isPresenting());
  EXPECT_EQ(trash_->items().size(), 1u);
}

TEST_F(KeyboardTest, ThePopoverTakesTheFocusAndEscapeClosesIt) {
  main_->toggleAccountPanel();
  ASSERT_TRUE(overlay().isPopover());
  // The panel has no field: the host keeps the keys, and Tab goes into the panel only.
  EXPECT_TRUE(overlay().hasFocus());
  EXPECT_FALSE(overlay().focusRing()->isVisible());
  QTest::keyClick(focused(), Qt::Key_Tab);
  ASSERT_TRUE(overlay().content()->isAncestorOf(focused()));
  EXPECT_TRUE(overlay().focusRing()->isVisible());
  QTest::keyClick(focused(), Qt::Key_Escape);
  EXPECT_FALSE(overlay().isPresenting());
  // The close came from the overlay and not from toggleAccountPanel(), and the main view's state
  // must follow it all the same.
  EXPECT_FALSE(main_->accountPanelOpen());
}

// Tab from the account pill goes straight to a section's rows, or on to the next control when
// it has none: never to the section's scroll area, a stop that shows no ring and does nothing.
// Page Down on a row still scrolls the list.
TEST_F(KeyboardTest, TabFromTheAccountPillReachesTheRowsAndNoScrollArea) {
  auto* pill = window_->findChild<QWidget*>(QStringLiteral("accountPill"));
  ASSERT_NE(pill, nullptr);
  const auto sectionView = [this](AppSection section) {
    return window_->findChild<SelectableSectionView*>(section == AppSection::servers
                                                          ? QStringLiteral("serversSection")
                                                          : QStringLiteral("rulesSection"));
  };
  // Walks the Tab stops from the pill until it comes round to the pill again, with 40 steps as the
  // bound. A failed ASSERT in this lambda leaves only the lambda, not the test.
  const auto tabRound = [&](AppSection section) {
    main_->appModel().setCurrentSection(section);
    // Lets events pending from the section change run before the focus is placed.
    QApplication::processEvents();
    pill->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(focused(), pill);
    for (int step = 0; step < 40; ++step) {
      QTest::keyClick(focused(), Qt::Key_Tab);
      ASSERT_NE(focused(), nullptr);
      if (focused() == pill) break;
      EXPECT_EQ(dynamic_cast<SelectableSectionView*>(focused()), nullptr)
          << "stop " << step << ": " << focused()->objectName().toStdString();
    }
  };
  // The first rounds run before any rule or server is written, so both lists are still empty.
  for (const auto section : {AppSection::servers, AppSection::rules}) {
    SCOPED_TRACE(section == AppSection::servers ? "servers, none" : "rules, none");
    tabRound(section);
  }

  // Forty rules make the list taller than its viewport, which the Page Down check at the end
  // needs. Each stream is a temporary that closes at the end of its statement, so the files are
  // complete before loadRules() reads them.
  std::filesystem::create_directories(home_ / ".agent/rules");
  for (int index = 0; index < 40; ++index) {
    std::ofstream(home_ / ".agent/rules" / ("rule-" + std::to_string(index) + ".md")) << "text";
  }
  rules_.loadRules();
  std::ofstream(home_ / ".agent/router_config.json")
      << R"({"mcpServers": {"files": {"command": "npx", "args": ["-y", "files"]}}})";
  servers_.loadServers();
  dispatcher_.runPending();
  for (const auto section : {AppSection::servers, AppSection::rules}) {
    SCOPED_TRACE(section == AppSection::servers ? "servers, one" : "rules, forty");
    tabRound(section);
    pill->setFocus(Qt::TabFocusReason);
    QTest::keyClick(focused(), Qt::Key_Tab);
    ASSERT_NE(focused(), nullptr);
    SelectableSectionView* view = sectionView(section);
    ASSERT_NE(view, nullptr);
    // A widget is not its own ancestor, so this fails if the focus is on the scroll area itself.
    EXPECT_TRUE(view->isAncestorOf(focused())) << focused()->objectName().toStdString();
  }
  // Rules is the last section of the loop, so the focus is still on one of its rows and Page Down
  // goes there. Changing the loop's order would break this part.
  SelectableSectionView* rules = sectionView(AppSection::rules);
  ASSERT_NE(rules, nullptr);
  // With a maximum of 0 there would be nothing to scroll, and the last check could not hold.
  ASSERT_GT(rules->verticalScrollBar()->maximum(), 0);
  QTest::keyClick(focused(), Qt::Key_PageDown);
  EXPECT_GT(rules->verticalScrollBar()->value(), 0);
}

TEST_F(KeyboardTest, TheSidebarHasTheKeysAtFirstAndUpDownChangeSection) {
  auto* list = main_->sidebar()->list();
  ASSERT_EQ(focused(), list);
  // From Servers at row 0, two presses down pass Discover and reach Skills at row 2; one press up
  // returns to Discover at row 1.
  QTest::keyClick(list, Qt::Key_Down);
  QTest::keyClick(list, Qt::Key_Down);
  EXPECT_EQ(main_->appModel().currentSection(), AppSection::skills);
  QTest::keyClick(list, Qt::Key_Up);
  EXPECT_EQ(main_->appModel().currentSection(), AppSection::discover);
}

TEST_F(KeyboardTest, SettingsOpensCentredOverTheWindowAndClosesOnEscapeAndCtrlW) {
  window_->move(140, 90);
  for (const auto& [key, modifiers] : std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>>{
           {Qt::Key_Escape, Qt::NoModifier}, {Qt::Key_W, Qt::ControlModifier}}) {
    window_->openSettings();
    auto* settings = window_->settingsWindow();
    ASSERT_TRUE(settings->isVisible());
    const QPoint offset = settings->frameGeometry().center() - window_->frameGeometry().center();
    // The sum of both distances may be 4 pixels at most: an offset of 2 and 2 passes, 3 and 2 does
    // not.
    EXPECT_LE(offset.manhattanLength(), 4) << offset.x() << "," << offset.y();
    // Qt's window shortcuts work only in the active window, so the settings window is made active
    // before the key is sent.
    QApplication::setActiveWindow(settings);
    QTest::keyClick(settings, key, modifiers);
    EXPECT_FALSE(settings->isVisible()) << key;
  }
}

}  // namespace
}  // namespace varno
