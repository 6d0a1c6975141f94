/*
 * Fills in the add-server form with simulated input and checks its warnings, the config file and
 * the stored secrets. The fixture writes a config with one server, loads it and opens the main
 * window on the servers section. A test then opens the form from the command island, or from the
 * button of the empty state, and reads it back from the overlay. A confirmed form closes and
 * writes the server to the config, with secret values going to the vault; a refused or cancelled
 * one must leave the file as it was.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "MainWindowTest.hpp"
#include "Views/Components/InspectorIsland.hpp"
#include "Views/Servers/AddServerPopover.hpp"
#include "Views/Shell/Island/CommandIsland.hpp"

namespace varno {
namespace {

// The add-server form as the window presents it, over a store that lists "files". Added
// servers run a program that does not exist, so their harvest ends at once.
class AddServerPopoverTest : public testing::MainWindowTest {
 protected:
  // The config is written and loaded, and the queued work run, before the base SetUp, so "files"
  // is already known when the window is first used. The temporary stream closes at the end of its
  // statement, ahead of the load.
  void SetUp() override {
    config_ = home_ / ".agent/router_config.json";
    std::filesystem::create_directories(config_.parent_path());
    std::ofstream(config_) << R"({"mcpServers": {"files": {"command": "/nonexistent/files"}}})";
    servers_.loadServers();
    dispatcher_.runPending();
    MainWindowTest::SetUp();
    main_->appModel().setCurrentSection(AppSection::servers);
  }

  // Reads the file again on each call, so two results can be compared to show whether anything was
  // written. A file that cannot be opened gives an empty string.
  std::string configText() const {
    std::ifstream in(config_);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // The form the island's "Add" hangs from its button.
  AddServerPopover* openFromIsland() {
    // Null means a missing button or overlay content of another type; tests assert on it before
    // they go on.
    auto* add =
        main_->commandIsland()->findChild<QAbstractButton*>(QStringLiteral("addServerButton"));
    if (!add) return nullptr;
    QTest::mouseClick(add, Qt::LeftButton);
    return dynamic_cast<AddServerPopover*>(overlay().content());
  }

  // findChild also returns hidden widgets, so finding one proves nothing about what is shown.
  // Tests ask isVisibleTo(form) for that.
  template <typename T>
  static T* in(QWidget* form, const char* name) {
    return form->findChild<T*>(QString::fromLatin1(name));
  }

  std::filesystem::path config_;
};

// Takes one form through a duplicate name, an unusable name and a good one. Return must do nothing
// for the first and add the server for the last.
TEST_F(AddServerPopoverTest, ReturnAddsOnlyWhileAddIsEnabled) {
  auto* form = openFromIsland();
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(overlay().isPopover());
  auto* name = in<QLineEdit>(form, "serverNameField");
  auto* add = in<QPushButton>(form, "confirmAddServer");
  EXPECT_EQ(form->width(), 392);
  // The name field has the focus as soon as the form opens, so the user can type at once.
  EXPECT_EQ(QApplication::focusWidget(), name);
  const std::string before = configText();

  QTest::keyClicks(name, QStringLiteral("files"));
  // With a command filled in, the name is the only thing left that can keep the button disabled.
  QTest::keyClicks(in<QLineEdit>(form, "commandField"), QStringLiteral("/nonexistent/x"));
  auto* warning = in<QLabel>(form, "nameWarning");
  EXPECT_TRUE(warning->isVisibleTo(form));
  EXPECT_EQ(warning->text(), "A server named \u201Cfiles\u201D already exists.");
  EXPECT_FALSE(add->isEnabled());
  // Return goes to the field, not the button, so this checks that the key obeys the disabled state
  // too.
  QTest::keyClick(name, Qt::Key_Return);
  EXPECT_TRUE(overlay().isPresenting());
  EXPECT_EQ(configText(), before);

  // setText replaces the whole text, so the earlier "files" does not linger in front of the new
  // name.
  name->setText(QStringLiteral("../x"));
  EXPECT_EQ(warning->text(), "\u201C../x\u201D can't be used as a server name.");
  EXPECT_FALSE(add->isEnabled());

  name->setText(QStringLiteral("weather"));
  EXPECT_FALSE(warning->isVisibleTo(form));
  ASSERT_TRUE(add->isEnabled());
  QTest::keyClick(name, Qt::Key_Return);
  EXPECT_FALSE(overlay().isPresenting());
  EXPECT_NE(configText().find("\"weather\""), std::string::npos);
}

TEST_F(AddServerPopoverTest, TheKeyButtonMasksTheRowAndTheSecretGoesToTheVault) {
  auto* form = openFromIsland();
  ASSERT_NE(form, nullptr);
  QTest::mouseClick(in<QToolButton>(form, "addRowButton"), Qt::LeftButton);
  auto* rowName = in<QLineEdit>(form, "rowName");
  auto* rowValue = in<QLineEdit>(form, "rowValue");
  ASSERT_NE(rowValue, nullptr);
  EXPECT_EQ(rowValue->echoMode(), QLineEdit::Normal);
  auto* key = in<QToolButton>(form, "rowSecret");
  EXPECT_EQ(key->toolTip(), "Store this value in the Vault as a secret");
  // Pressed while the row has no name yet, so the masking can come only from the button and not
  // from a name that sounds secret.
  QTest::mouseClick(key, Qt::LeftButton);
  EXPECT_EQ(rowValue->echoMode(), QLineEdit::Password);
  QTest::keyClicks(rowName, QStringLiteral("API_KEY"));
  QTest::keyClicks(rowValue, QStringLiteral("sk-typed"));

  in<QLineEdit>(form, "serverNameField")->setText(QStringLiteral("weather"));
  in<QLineEdit>(form, "commandField")->setText(QStringLiteral("/nonexistent/x"));
  QTest::mouseClick(in<QPushButton>(form, "confirmAddServer"), Qt::LeftButton);
  EXPECT_FALSE(overlay().isPresenting());
  // The row's name becomes the key in the vault.
  EXPECT_EQ(keychain_.value("API_KEY", VaultKeychain::Sync::local), "sk-typed");
  // The config keeps a reference in place of the value, and the typed text must not appear
  // anywhere in the file.
  EXPECT_NE(configText().find("${vault:API_KEY}"), std::string::npos);
  EXPECT_EQ(configText().find("sk-typed"), std::string::npos);
}

// Here the name alone marks the row secret, and the key button then overrides that choice.
TEST_F(AddServerPopoverTest, ATypedSecretNameMasksItsRowAndTheFooterNamesPlainValues) {
  auto* form = openFromIsland();
  ASSERT_NE(form, nullptr);
  QTest::mouseClick(in<QToolButton>(form, "addRowButton"), Qt::LeftButton);
  auto* rowName = in<QLineEdit>(form, "rowName");
  auto* rowValue = in<QLineEdit>(form, "rowValue");
  auto* key = in<QToolButton>(form, "rowSecret");
  auto* footer = in<QLabel>(form, "footerHint");
  QTest::keyClicks(rowName, QStringLiteral("DEMO_API_TOKEN"));
  QTest::keyClicks(rowValue, QStringLiteral("typed"));
  EXPECT_EQ(rowValue->echoMode(), QLineEdit::Password);
  EXPECT_EQ(key->accessibleDescription(), "Secret");
  EXPECT_EQ(footer->text(), "Secret env values are stored in your Vault.");

  // A click on an already secret row makes it plain again although the name is unchanged. The
  // footer then names the variable whose value will be written to the config as typed.
  QTest::mouseClick(key, Qt::LeftButton);
  EXPECT_EQ(rowValue->echoMode(), QLineEdit::Normal);
  EXPECT_EQ(footer->text(),
            "Secret env values are stored in your Vault. DEMO_API_TOKEN stays in "
            "router_config.json as typed.");
}

TEST_F(AddServerPopoverTest, UnderANamespaceTheFormSaysTheServerJoinsIt) {
  // Opening the stream replaces the whole file, so "files" is written again beside the namespace.
  // The reload and the selected namespace must both come before the form is opened.
  std::ofstream(config_) << R"({"mcpServers": {"files": {"command": "/nonexistent/files"}},
      "namespaces": {"work": {"servers": ["files"]}}})";
  servers_.loadServers();
  defaults_.setString("SelectedNamespace", "work");
  auto* form = openFromIsland();
  ASSERT_NE(form, nullptr);
  auto* note = in<QLabel>(form, "namespaceNote");
  EXPECT_TRUE(note->isVisibleTo(form));
  EXPECT_EQ(note->text(), "The server joins the namespace \u201cwork\u201d.");
  in<QLineEdit>(form, "serverNameField")->setText(QStringLiteral("weather"));
  in<QLineEdit>(form, "commandField")->setText(QStringLiteral("/nonexistent/x"));
  QTest::mouseClick(in<QPushButton>(form, "confirmAddServer"), Qt::LeftButton);
  // The namespaces follow the servers in the file: the name after them is the member.
  const std::string text = configText();
  // The inner find gives the place where the namespaces begin, and the search for the new name
  // starts there. If "namespaces" were missing, the start would be npos, the outer find would fail
  // too, and so would the check.
  EXPECT_NE(text.find("\"weather\"", text.find("\"namespaces\"")), std::string::npos) << text;
}

// Goes through the paste area from closed to parsed, first with text that holds no server and then
// with a remote one.
TEST_F(AddServerPopoverTest, APasteFillsTheFormAndAPastedSecretIsMasked) {
  auto* form = openFromIsland();
  ASSERT_NE(form, nullptr);
  auto* toggle = in<QPushButton>(form, "pasteToggle");
  EXPECT_EQ(toggle->text(), "Paste a config");
  QTest::mouseClick(toggle, Qt::LeftButton);
  EXPECT_EQ(toggle->text(), "Hide paste");
  auto* editor = in<QPlainTextEdit>(form, "pasteEditor");
  auto* parse = in<QPushButton>(form, "parseButton");
  ASSERT_TRUE(editor->isVisibleTo(form));
  EXPECT_FALSE(parse->isEnabled());

  // Valid JSON, but an array and not a config; the form answers with the same message as for text
  // it cannot read.
  editor->setPlainText(QStringLiteral("[1]"));
  QTest::mouseClick(parse, Qt::LeftButton);
  auto* error = in<QLabel>(form, "pasteError");
  EXPECT_TRUE(error->isVisibleTo(form));
  EXPECT_EQ(error->text(), "Couldn't read that as JSON.");

  editor->setPlainText(QStringLiteral(
      R"({"mcpServers":{"docs":{"url":"https://h.example/mcp","headers":{"Authorization":"Bearer t"}}}})"));
  // The entry has a url and no command, so the form swaps the command field for the url field and
  // its rows become headers. The earlier error must go as well.
  QTest::mouseClick(parse, Qt::LeftButton);
  EXPECT_FALSE(error->isVisibleTo(form));
  EXPECT_EQ(in<QLineEdit>(form, "serverNameField")->text(), "docs");
  EXPECT_EQ(in<QLineEdit>(form, "urlField")->text(), "https://h.example/mcp");
  EXPECT_TRUE(in<QLineEdit>(form, "urlField")->isVisibleTo(form));
  EXPECT_FALSE(in<QLineEdit>(form, "commandField")->isVisibleTo(form));
  EXPECT_EQ(in<QLabel>(form, "rowsHeader")->text(), "Headers");
  EXPECT_EQ(in<QLineEdit>(form, "rowName")->text(), "Authorization");
  // The name "Authorization" came from the paste, not from typing, and still masks its value.
  EXPECT_EQ(in<QLineEdit>(form, "rowValue")->echoMode(), QLineEdit::Password);
  // The pasted entry alone is enough to add the server.
  EXPECT_TRUE(in<QPushButton>(form, "confirmAddServer")->isEnabled());
}

TEST_F(AddServerPopoverTest, ASecretTheVaultRefusesKeepsTheFormOpen) {
  auto* form = openFromIsland();
  ASSERT_NE(form, nullptr);
  // Makes the store refuse local writes before the form is confirmed, so the failure comes while
  // the server is being added.
  secretStore_.failWrites(SecretForm::local);
  const std::string before = configText();
  in<QLineEdit>(form, "serverNameField")->setText(QStringLiteral("weather"));
  in<QLineEdit>(form, "commandField")->setText(QStringLiteral("/nonexistent/x"));
  QTest::mouseClick(in<QToolButton>(form, "addRowButton"), Qt::LeftButton);
  in<QLineEdit>(form, "rowName")->setText(QStringLiteral("TOKEN"));
  in<QLineEdit>(form, "rowValue")->setText(QStringLiteral("t"));
  // The name marked the row secret.
  QTest::mouseClick(in<QPushButton>(form, "confirmAddServer"), Qt::LeftButton);
  // The same pointer shows that the form was neither closed nor replaced, so what the user typed
  // is still there for another try.
  ASSERT_EQ(overlay().content(), form);
  auto* error = in<QLabel>(form, "addServerError");
  EXPECT_TRUE(error->isVisibleTo(form));
  EXPECT_EQ(error->text(), "Couldn't store secret \u201CTOKEN\u201D in the Vault.");
  EXPECT_EQ(in<QLineEdit>(form, "rowValue")->text(), "t");
  // No server may be left in the config with a reference to a secret that was not stored.
  EXPECT_EQ(configText(), before);
}

// Cancels a form that is complete and holds a secret, so anything saved before confirmation would
// show up in the config or in the count of secrets.
TEST_F(AddServerPopoverTest, CancelWritesNothingAndTheEmptyStateOpensTheFormAgain) {
  auto* form = openFromIsland();
  ASSERT_NE(form, nullptr);
  const std::string before = configText();
  in<QLineEdit>(form, "serverNameField")->setText(QStringLiteral("weather"));
  in<QLineEdit>(form, "commandField")->setText(QStringLiteral("/nonexistent/x"));
  QTest::mouseClick(in<QToolButton>(form, "addRowButton"), Qt::LeftButton);
  in<QLineEdit>(form, "rowName")->setText(QStringLiteral("TOKEN"));
  in<QLineEdit>(form, "rowValue")->setText(QStringLiteral("t"));
  // The name marked the row secret.
  QTest::mouseClick(in<QPushButton>(form, "cancelAddServer"), Qt::LeftButton);
  EXPECT_FALSE(overlay().isPresenting());
  EXPECT_EQ(configText(), before);
  EXPECT_EQ(secretStore_.count(), 0u);

  // The empty state's button shows the same form as a sheet; closing it lowers the flag, so
  // the button opens it again.
  const auto emptyStateButton = [this] {
    // The button is looked up again for each use instead of being kept across the opening and
    // closing of the sheet.
    return main_->inspectorIsland()->findChild<QPushButton*>(QStringLiteral("emptyStateAction"));
  };
  ASSERT_NE(emptyStateButton(), nullptr);
  // One round would pass even if the flag stayed raised; the second one needs it lowered to open
  // the form again.
  for (int round = 0; round < 2; ++round) {
    QTest::mouseClick(emptyStateButton(), Qt::LeftButton);
    ASSERT_TRUE(overlay().isPresenting());
    // The content has the same type as in the popover, so only this tells the two ways of showing
    // it apart.
    EXPECT_FALSE(overlay().isPopover());
    auto* sheet = dynamic_cast<AddServerPopover*>(overlay().content());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(in<QLineEdit>(sheet, "serverNameField")->text(), "");  // a fresh form each time
    QTest::mouseClick(in<QPushButton>(sheet, "cancelAddServer"), Qt::LeftButton);
    EXPECT_FALSE(overlay().isPresenting());
    EXPECT_FALSE(main_->inspectorRouting().showAddServer());
  }
}

}  // namespace
}  // namespace varno
