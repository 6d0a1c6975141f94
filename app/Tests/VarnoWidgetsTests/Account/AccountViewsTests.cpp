/*
 * Drives the account pill, its avatar and the quick panel with synthetic Qt events and checks what
 * they show and change. The pill tests build an identity from a picture file in home_; the picture
 * reaches the avatar only after the worker has finished and the dispatcher has run. The panel
 * tests click the pill in a whole main window, find the panel's widgets by object name, and check
 * the app's section, the theme, the stored defaults or the overlay. Widget pointers go stale when
 * the window rebuilds its content, so they are fetched again after that.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QEnterEvent>
#include <QImage>
#include <QTest>
#include <QToolButton>
#include <fstream>

#include "MainWindowTest.hpp"
#include "Views/Components/SegmentedControl.hpp"
#include "Views/Components/Theme.hpp"
#include "Views/Settings/SettingsWindow.hpp"
#include "Views/Shell/Account/AccountAvatar.hpp"
#include "Views/Shell/Account/AccountPill.hpp"
#include "Views/Shell/Account/AccountQuickPanel.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

class AccountPillTest : public testing::WidgetTest {
 protected:
  // An identity whose only picture candidates lie in the temporary home.
  std::unique_ptr<AccountIdentity> identityWithFace(const std::string& bytes) {
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the identity is made and can look for them. A second call overwrites the first picture.
    std::ofstream(home_ / ".face", std::ios::binary) << bytes;
    auto identity = std::make_unique<AccountIdentity>(dispatcher_, accountOptions(home_));
    return identity;
  }

  static std::string pngBytes() {
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // Copies by length, so the zero bytes inside a PNG do not cut it short.
    return bytes.toStdString();
  }
};

TEST_F(AccountPillTest, APictureFromTheHomeShowsOnceReadAndANonImageLeavesTheInitials) {
  auto identity = identityWithFace(pngBytes());
  AccountPill pill(*identity);
  EXPECT_EQ(pill.nameLabel()->text(), "Mira Qell");
  EXPECT_EQ(pill.toolTip(), "Account & quick settings");
  EXPECT_EQ(pill.avatar()->width(), 24);
  // Initials until the worker has read the picture.
  EXPECT_FALSE(pill.avatar()->showsPicture());
  EXPECT_EQ(pill.avatar()->text(), "MQ");
  // Both steps are needed, in this order: the wait lets the worker finish reading, and running the
  // dispatcher then delivers the result to the pill.
  identity->waitForPicture();
  dispatcher_.runPending();
  EXPECT_TRUE(pill.avatar()->showsPicture());

  // The text starts like a GIF, so looking only at the first bytes would accept it; only a real
  // attempt to decode it shows that it is no image.
  auto notAnImage = identityWithFace("GIF89a but not really");
  AccountPill other(*notAnImage);
  notAnImage->waitForPicture();
  dispatcher_.runPending();
  EXPECT_FALSE(other.avatar()->showsPicture());
  EXPECT_EQ(other.avatar()->text(), "MQ");
}

TEST_F(AccountPillTest, TheHighlightFollowsThePointer) {
  AccountPill pill(account_);
  EXPECT_FALSE(pill.hovering());
  // The events are sent straight to the pill, so the test does not depend on where the real
  // pointer is. sendEvent returns after the event is handled, which is why events on the stack are
  // enough.
  QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
  QApplication::sendEvent(&pill, &enter);
  EXPECT_TRUE(pill.hovering());
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&pill, &leave);
  EXPECT_FALSE(pill.hovering());
}

TEST(AccountAvatar, AnEmptyNameShowsAQuestionMark) {
  AccountAvatar avatar(38);
  avatar.setName("");
  EXPECT_EQ(avatar.text(), "?");
  // The initials are uppercased as characters, not bytes: "ö" takes two bytes in UTF-8 and must
  // become "Ö".
  avatar.setName("ödön vask");
  EXPECT_EQ(avatar.text(), "ÖV");
  EXPECT_EQ(avatar.size(), QSize(38, 38));
}

class AccountQuickPanelTest : public testing::MainWindowTest {
 protected:
  // The theme is shared by the whole process, so a look chosen in one test would otherwise carry
  // over into the next.
  void TearDown() override {
    Theme::apply(Theme::Appearance::system, AccentChoice::indigo);
    MainWindowTest::TearDown();
  }

  // Null when the overlay shows nothing or something other than the quick panel, so callers check
  // the result before using it.
  AccountQuickPanel* openPanel() {
    QTest::mouseClick(main_->accountPill(), Qt::LeftButton);
    return dynamic_cast<AccountQuickPanel*>(overlay().content());
  }

  // Null when no descendant has both this name and this type. The panel keeps ownership of the
  // widget.
  template <typename T>
  static T* in(QWidget* panel, const char* name) {
    return panel->findChild<T*>(QString::fromLatin1(name));
  }
};

TEST_F(AccountQuickPanelTest, ThePillAtTheSidebarFootOpensThePanelWithTheFigures) {
  auto* pill = main_->accountPill();
  ASSERT_NE(pill, nullptr);
  EXPECT_TRUE(main_->sidebarFootSlot()->isAncestorOf(pill));
  auto* panel = openPanel();
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(overlay().isPopover());
  EXPECT_EQ(panel->width(), 320);
  // The pill sits at the window's foot: the panel opens above it.
  EXPECT_LT(panel->geometry().bottom(), pill->mapTo(window_.get(), QPoint(0, 0)).y());
  EXPECT_EQ(in<QLabel>(panel, "panelAccountName")->text(), "Mira Qell");
  EXPECT_EQ(in<QLabel>(panel, "routerStatus")->text(), "Router active \u00B7 0 of 7 wired");
  EXPECT_EQ(in<QLabel>(panel, "statValue.Clients")->text(), "0/7 wired");
  EXPECT_EQ(in<QLabel>(panel, "statValue.Contextsaved")->text(), "~0 tokens");
  EXPECT_TRUE(in<QCheckBox>(panel, "autoSyncToggle")->isChecked());

  // A stat row opens its section and closes the panel.
  main_->appModel().setCurrentSection(AppSection::vault);
  QTest::mouseClick(in<QAbstractButton>(panel, "stat.SkillsRules"), Qt::LeftButton);
  EXPECT_EQ(main_->appModel().currentSection(), AppSection::skills);
  EXPECT_FALSE(overlay().isPresenting());
}

TEST_F(AccountQuickPanelTest, CheckForUpdatesIsOffWithTheMenusTooltipWithoutAFeed) {
  auto* panel = openPanel();
  ASSERT_NE(panel, nullptr);
  auto* check = in<QAbstractButton>(panel, "action.checkForUpdates");
  ASSERT_NE(check, nullptr);
  EXPECT_FALSE(check->isEnabled());
  EXPECT_EQ(check->toolTip(), window_->checkForUpdatesAction()->toolTip());
  EXPECT_EQ(check->toolTip(), "No update feed is configured, so Varno cannot check for updates.");
  QTest::mouseClick(check, Qt::LeftButton);
  EXPECT_TRUE(overlay().isPresenting()) << "a disabled row leaves the panel open";
}

TEST_F(AccountQuickPanelTest, TheTrashShortcutGoesWhenTheTrashIsEmptiedWhileOpen) {
  // The item is in the trash before the panel opens, so the shortcut starts out visible with a
  // count of 1.
  ASSERT_TRUE(trash_->trash(TrashKind::server, "fetch", ServerPayload{"fetch", {}}));
  dispatcher_.runPending();
  auto* panel = openPanel();
  ASSERT_NE(panel, nullptr);
  auto* trash = in<QToolButton>(panel, "trashShortcut");
  EXPECT_FALSE(trash->isHidden());
  EXPECT_EQ(trash->text(), "Trash: 1");
  // The panel stays open throughout: it has to notice the emptied trash by itself and hide the
  // shortcut without closing.
  trash_->empty();
  dispatcher_.runPending();
  EXPECT_TRUE(trash->isHidden());
  EXPECT_TRUE(overlay().isPresenting());
}

TEST_F(AccountQuickPanelTest, LightAppliesAtOnceAndIsStored) {
  auto* panel = openPanel();
  ASSERT_NE(panel, nullptr);
  auto* picker = in<SegmentedControl>(panel, "appearancePicker");
  EXPECT_EQ(picker->currentIndex(), 0);
  QTest::mouseClick(in<QAbstractButton>(panel, "appearance.light"), Qt::LeftButton);
  EXPECT_EQ(Theme::appearance(), Theme::Appearance::light);
  EXPECT_EQ(defaults_.string("AppearanceOverride"), "light");
  QTest::mouseClick(in<QAbstractButton>(panel, "appearance.dark"), Qt::LeftButton);
  EXPECT_TRUE(Theme::isDark());
  EXPECT_TRUE(overlay().isPresenting());

  // Once the click is over the window's content is built again in the new look, where the user
  // was, with the panel open again.
  main_->appModel().setCurrentSection(AppSection::rules);
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  ASSERT_NE(window_->mainView(), nullptr);
  // main_ still points to the view from before the rebuild, so it must be replaced before anything
  // else is asked of it; panel is fetched again below for the same reason.
  main_ = window_->mainView();
  EXPECT_EQ(main_->appModel().currentSection(), AppSection::rules);
  ASSERT_NE(dynamic_cast<AccountQuickPanel*>(overlay().content()), nullptr);

  // Reopened, the panel shows the stored choice; "Auto" returns to the system's look.
  overlay().dismiss();
  panel = openPanel();
  ASSERT_NE(panel, nullptr);
  // Index 2 is the dark look chosen last; the picker stood at 0, the system's look, when the test
  // began.
  EXPECT_EQ(in<SegmentedControl>(panel, "appearancePicker")->currentIndex(), 2);
  QTest::mouseClick(in<QAbstractButton>(panel, "appearance.system"), Qt::LeftButton);
  EXPECT_EQ(Theme::appearance(), Theme::Appearance::system);
  EXPECT_EQ(defaults_.string("AppearanceOverride"), "system");
}

TEST_F(AccountQuickPanelTest, CtrlCommaClosesThePanelAndOpensTheSettings) {
  ASSERT_NE(openPanel(), nullptr);
  QTest::keyClick(window_.get(), Qt::Key_Comma, Qt::ControlModifier);
  EXPECT_FALSE(overlay().isPresenting());
  EXPECT_TRUE(window_->settingsWindow()->isVisible());
  // Hidden again so that the visibility check at the end proves the button opened the settings,
  // not the shortcut.
  window_->settingsWindow()->hide();

  auto* panel = openPanel();
  ASSERT_NE(panel, nullptr);
  auto* settings = in<QToolButton>(panel, "settingsButton");
  EXPECT_EQ(settings->text(), "Settings…");
  QTest::mouseClick(settings, Qt::LeftButton);
  EXPECT_FALSE(overlay().isPresenting());
  EXPECT_TRUE(window_->settingsWindow()->isVisible());
}

}  // namespace
}  // namespace varno
