// What the windows do that the user did not ask for in the sheet they are typing in (a notice, the
// About box asked from the menu, a change of look made elsewhere) waits for the sheet: the typed
// text stays, and each shows once the sheet closes.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <string>

#include "MainWindowTest.hpp"
#include "Views/Settings/SettingsWindow.hpp"
#include "Views/Shell/AlertSheet.hpp"

namespace varno {
namespace {

class UnaskedOverlayTest : public testing::MainWindowTest {
 protected:
  void TearDown() override {
    defaults_.setString("AccentColorName", "indigo");
    QCoreApplication::processEvents();
    main_ = window_->mainView();
    MainWindowTest::TearDown();
  }

  static void settle() {
    for (int round = 0; round < 3; ++round) {
      QCoreApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }

  // The alert shown now, named `name`, visible; then its "OK".
  void expectAlertThenOK(const char* name) {
    QWidget* alert = overlay().content();
    ASSERT_NE(alert, nullptr) << name;
    EXPECT_EQ(alert->objectName().toStdString(), name);
    EXPECT_TRUE(alert->isVisible()) << name;
    QTest::mouseClick(alert->findChild<QPushButton*>(QStringLiteral("ok")), Qt::LeftButton);
    settle();
  }
};

TEST_F(UnaskedOverlayTest, WhatTheUserDidNotAskForInTheSheetWaitsForIt) {
  main_->inspectorRouting().setShowAddSecret(true);
  settle();
  QPointer<QWidget> sheet = overlay().content();
  ASSERT_NE(sheet, nullptr);
  ASSERT_EQ(sheet->objectName(), "addSecretSheet");
  auto* name = sheet->findChild<QLineEdit*>(QStringLiteral("secretNameField"));
  auto* value = sheet->findChild<QLineEdit*>(QStringLiteral("secretValueField"));
  ASSERT_TRUE(name && value);
  QTest::keyClicks(name, QStringLiteral("WEATHER_KEY"));
  QTest::keyClicks(value, QStringLiteral("wk_4f9a2c"));
  QPointer<MainWindowView> before = main_;

  // The About box asked from the menu, a delete the Trash could not take, and the look changed
  // from the settings window.
  window_->showAbout();
  servers_.deleteFailures.notify(
      "\u201cweather\u201d could not be moved to the Trash, so Varno "
      "kept it.");
  defaults_.setString("AccentColorName", "teal");
  settle();
  ASSERT_NE(sheet, nullptr) << "the sheet was closed";
  ASSERT_EQ(overlay().content(), sheet.data());
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_EQ(name->text(), "WEATHER_KEY");
  EXPECT_EQ(value->text(), "wk_4f9a2c");
  EXPECT_EQ(window_->mainView(), before.data()) << "the content was built again under the sheet";
  EXPECT_EQ(overlay().waitingNotices(), 2u);

  // Closed: the content is built in the new look, then the notices show one after the other.
  QTest::mouseClick(sheet->findChild<QPushButton*>(QStringLiteral("cancelAddSecret")),
                    Qt::LeftButton);
  settle();
  EXPECT_NE(window_->mainView(), before.data());
  main_ = window_->mainView();
  ASSERT_NO_FATAL_FAILURE(expectAlertThenOK("alertSheet"));
  ASSERT_NO_FATAL_FAILURE(expectAlertThenOK("deleteFailedAlert"));
  EXPECT_FALSE(overlay().isPresenting());
}

// Notices joined in one alert can outgrow the window: the alert keeps inside it with its buttons
// in view, and its message scrolls; a short one shows whole.
TEST_F(UnaskedOverlayTest, AMessageTallerThanTheWindowScrollsWithItsButtonsInView) {
  window_->resize(window_->minimumSize());
  settle();
  for (const int paragraphs : {1, 40}) {
    SCOPED_TRACE(paragraphs);
    QString message;
    for (int index = 0; index < paragraphs; ++index) {
      message += QStringLiteral(
                     "%1Your changes to \u201cskill %2\u201d are now part of the "
                     "skill in your library, so every agent gets them: SKILL.md.")
                     .arg(index ? QStringLiteral("\n\n") : QString())
                     .arg(index);
    }
    main_->showAlert(QStringLiteral("Your Skill Changes Are Kept"), message.toStdString(),
                     QStringLiteral("joinedAlert"));
    settle();
    QWidget* alert = overlay().content();
    ASSERT_NE(alert, nullptr);
    auto* area = alert->findChild<QScrollArea*>(QStringLiteral("alertMessageArea"));
    ASSERT_NE(area, nullptr);
    EXPECT_TRUE(overlay().rect().contains(alert->geometry()));
    auto* ok = alert->findChild<QPushButton*>(QStringLiteral("ok"));
    EXPECT_TRUE(ok->isVisible());
    EXPECT_TRUE(alert->rect().contains(ok->geometry()));
    EXPECT_EQ(area->verticalScrollBar()->maximum() > 0, paragraphs > 1);
    QTest::mouseClick(ok, Qt::LeftButton);
    settle();
  }
}

// The settings window's own sheets wait the same way for a change of look made in the main
// window.
TEST_F(UnaskedOverlayTest, TheSettingsWindowKeepsItsSheetThroughAChangeOfLook) {
  window_->openSettings();
  SettingsWindow* settings = window_->settingsWindow();
  settings->overlayHost()->present([](OverlayHost::Dismiss dismiss) {
    auto* sheet =
        new AlertSheet(QStringLiteral("Feedback"), QStringLiteral("Tell us"),
                       {{QStringLiteral("Close"), QStringLiteral("closeSheet"), dismiss}});
    auto* field = new QLineEdit(sheet);
    field->setObjectName(QStringLiteral("typedField"));
    sheet->layout()->addWidget(field);
    return sheet;
  });
  auto* field = settings->overlayHost()->content()->findChild<QLineEdit*>("typedField");
  ASSERT_NE(field, nullptr);
  QTest::keyClicks(field, QStringLiteral("It works"));
  QTabWidget* tabs = settings->tabs();

  defaults_.setString("AccentColorName", "teal");
  settle();
  EXPECT_EQ(settings->tabs(), tabs);
  EXPECT_EQ(field->text(), "It works");
  EXPECT_TRUE(field->isVisible());

  settings->overlayHost()->dismiss();
  settle();
  EXPECT_NE(settings->tabs(), tabs);
  settings->close();
  main_ = window_->mainView();
}

}  // namespace
}  // namespace varno
