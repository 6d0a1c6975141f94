// What the windows do that the user did not ask for in the sheet they are typing in (a notice, the
// About box asked from the menu, a change of look made elsewhere) waits for the sheet: the typed
// text stays, and each shows once the sheet closes.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MainWindowTest.hpp"
#include "Managers/Vault/VaultAuditLog.hpp"
#include "Views/Components/InspectorIsland.hpp"
#include "Views/Settings/SettingsWindow.hpp"
#include "Views/Shell/AlertSheet.hpp"
#include "Views/Shell/Island/CommandIsland.hpp"

namespace varno {
namespace {

class UnaskedOverlayTest : public testing::MainWindowTest {
 protected:
  // The window with the Vault's inspector, which reads the audit log besides the vault.
  void SetUp() override {
    auditLog_ = std::make_unique<VaultAuditLog>(root_ / "vault-audit.jsonl");
    shell_.auditLog = auditLog_.get();
    shell_.vaultFeature = &vaultFeature_;
    MainWindowTest::SetUp();
  }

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

  std::unique_ptr<VaultAuditLog> auditLog_;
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

// A notice that comes while the user types in a plain field of the window never takes the
// keyboard: the rest of what they type (a space included) goes on into the field, what the field
// saves is saved once and whole (a folder field saves as it loses the keyboard), and the notice is
// still there to be read, on screen once they leave the field.
TEST_F(UnaskedOverlayTest, ANoticeNeverTakesTheKeyboardFromAPlainFieldOfTheWindow) {
  const auto agent = home_ / ".agent";
  std::filesystem::create_directories(agent / "rules");
  std::ofstream(agent / "router_config.json")
      << R"({"mcpServers": {"files": {"command": "npx", "args": ["-y", "files"]}}})";
  std::ofstream(agent / "rules" / "style.md") << "Rule text.";
  servers_.loadServers();
  rules_.loadRules();
  defaults_.setBoolean("VarnoVaultEnabled", true);
  keychain_.set("alpha", "alpha-value", "first key", VaultKeychain::Sync::local);
  vault_.load();
  dispatcher_.runPending();
  settle();
  // Every folder the server's entry took, in order.
  std::vector<std::optional<std::string>> folders;
  const auto token = servers_.addObserver([&] {
    const auto folder = servers_.chosenFolderOf("files");
    if (folders.empty() || folders.back() != folder) folders.push_back(folder);
  });
  const auto inspectorField = [this](const char* name) -> QWidget* {
    main_->appModel().setInspectorVisible(true);
    settle();
    for (auto* widget : window_->findChildren<QWidget*>(QString::fromLatin1(name))) {
      if (widget->isVisible()) return widget;
    }
    return nullptr;
  };
  const auto click = [&](const char* name) {
    QTest::mouseClick(inspectorField(name), Qt::LeftButton);
    settle();
  };
  const auto pressReturn = [] { QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Return); };

  struct Field {
    const char* name;
    // Shows the field and gives it the keyboard.
    std::function<QWidget*()> open;
    const char* typedFirst;
    const char* typedThen;
    // How the user ends the entry.
    std::function<void()> end;
    // What the entry holds once ended.
    std::function<std::string()> written;
  };
  const std::vector<Field> fields{
      {"the island's search",
       [this] {
         main_->appModel().setCurrentSection(AppSection::servers);
         settle();
         return main_->commandIsland()->findChild<QWidget*>(QStringLiteral("searchField"));
       },
       "wea", "ther station", [] {}, [this] { return main_->appModel().searchText(); }},
      {"a server's folder in the inspector",
       [&] {
         main_->appModel().setCurrentSection(AppSection::servers);
         for (const auto& server : servers_.servers()) {
           if (server.name == "files") main_->appModel().setSelectedServerID(server.id);
         }
         return inspectorField("startFolderField");
       },
       "~/proj/t", "eam tools", pressReturn,
       [&] { return servers_.chosenFolderOf("files").value_or(""); }},
      {"a secret's new value in the inspector",
       [&] {
         main_->appModel().setCurrentSection(AppSection::vault);
         main_->appModel().setSelectedSecretID("alpha");
         return inspectorField("replaceValueField");
       },
       "new al", "pha value", pressReturn,
       [&] { return keychain_.value("alpha", VaultKeychain::Sync::any).value_or(""); }},
      {"a secret's description in the inspector",
       [&] {
         main_->appModel().setCurrentSection(AppSection::vault);
         main_->appModel().setSelectedSecretID("alpha");
         auto* field = inspectorField("descriptionField");
         static_cast<QTextEdit*>(field)->clear();
         return field;
       },
       "Weather k", "ey for tests", [&] { click("saveSecretButton"); },
       [&] {
         vault_.load();
         return vault_.secrets().front().description;
       }},
      {"a rule's text in the inspector",
       [&] {
         main_->appModel().setCurrentSection(AppSection::rules);
         main_->appModel().setSelectedRuleID(rules_.rules().front().id);
         inspectorField("markdownToggle");
         click("markdownToggle");
         auto* field = inspectorField("markdownTextEditor");
         static_cast<QPlainTextEdit*>(field)->moveCursor(QTextCursor::End);
         return field;
       },
       " Always c", "ite sources.", [&] { click("saveRule"); },
       [&] {
         std::ifstream in(agent / "rules" / "style.md");
         return std::string(std::istreambuf_iterator<char>(in), {});
       }},
  };
  const auto typeWhereTheKeysGo = [](const char* text) {
    QTest::keyClicks(static_cast<QWidget*>(nullptr), QString::fromUtf8(text));
  };
  const auto fieldText = [](QWidget* field) {
    if (auto* line = qobject_cast<QLineEdit*>(field)) return line->text().toStdString();
    if (auto* rich = qobject_cast<QTextEdit*>(field)) return rich->toPlainText().toStdString();
    return static_cast<QPlainTextEdit*>(field)->toPlainText().toStdString();
  };
  for (const auto& field : fields) {
    SCOPED_TRACE(field.name);
    QWidget* shown = field.open();
    ASSERT_NE(shown, nullptr);
    shown->setFocus(Qt::MouseFocusReason);
    settle();
    ASSERT_EQ(QApplication::focusWidget(), shown);
    const std::string before = fieldText(shown);
    folders.clear();

    typeWhereTheKeysGo(field.typedFirst);
    servers_.deleteFailures.notify(
        "\u201cweather\u201d could not be moved to the Trash, so Varno kept it.");
    settle();
    typeWhereTheKeysGo(field.typedThen);
    const std::string whole = before + field.typedFirst + field.typedThen;
    EXPECT_EQ(fieldText(shown), whole);
    field.end();
    settle();
    EXPECT_NE(field.written().find(std::string(field.typedFirst) + field.typedThen),
              std::string::npos)
        << field.written();
    if (std::string(field.name) == "a server's folder in the inspector") {
      EXPECT_EQ(folders, (std::vector<std::optional<std::string>>{"~/proj/team tools"}))
          << "written once, and whole";
    }

    // Still to be read: waiting, or on screen (beside the field, or taking the keys once the
    // user left it for Save); and on screen once the user leaves the field.
    const bool waits = overlay().waitingNotices() == 1;
    const bool shownNow =
        overlay().content() && overlay().content()->objectName() == "deleteFailedAlert";
    EXPECT_TRUE(waits || shownNow) << "the notice was dismissed unread";
    window_->setFocus(Qt::OtherFocusReason);
    settle();
    ASSERT_NO_FATAL_FAILURE(expectAlertThenOK("deleteFailedAlert"));
    EXPECT_FALSE(overlay().isPresenting());
  }
  servers_.removeObserver(token);
}

}  // namespace
}  // namespace varno
