// The vault section, the secret inspector and the add-secret form over the in-memory keyring,
// with the application's models: the widgets are wired to what the models decide.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolButton>
#include <memory>
#include <string>
#include <vector>

#include "Managers/Vault/VaultAuditLog.hpp"
#include "Views/Components/Sections/SelectableSectionView.hpp"
#include "Views/Shell/AppWindow.hpp"
#include "Views/Shell/Island/CommandIsland.hpp"
#include "Views/Shell/MainWindowView.hpp"
#include "Views/Shell/OverlayHost.hpp"
#include "Views/Vault/AddSecretSheet.hpp"
#include "Views/Vault/SecretClipboard.hpp"
#include "Views/Vault/VaultInspector.hpp"
#include "Views/Vault/VaultView.hpp"
#include "WidgetTestContext.hpp"

namespace varno::testing {
namespace {

// The vault on, over the in-memory keyring holding "alpha" (with a description) and "beta", and
// an audit log in the temporary folder.
class VaultScreensTest : public WidgetTest {
 protected:
  // The shell's pointers are filled in here, before a test can build a window, because
  // showWindow() creates it from context_, which refers to shell_. load() comes after both writes
  // so that the list starts with "alpha" and "beta".
  VaultScreensTest() {
    vaultFeature_.setEnabled(true);
    keychain_.set("alpha", "alpha-value", "first key", VaultKeychain::Sync::local);
    keychain_.set("beta", "beta-value", "", VaultKeychain::Sync::local);
    vault_.load();
    auditLog_ = std::make_unique<VaultAuditLog>(root_ / "vault-audit.jsonl");
    shell_.auditLog = auditLog_.get();
    shell_.vaultFeature = &vaultFeature_;
    // The clipboard is shared by the whole process, so known text keeps a value copied by an
    // earlier test from passing for a fresh copy.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
  }

  // The harvest counts its runs in the base fixture's harvests_, so it is waited for while that
  // member and the window are still alive. The window is then dropped here, and not left to member
  // destruction, so that the deferred deletes it leaves behind can be flushed in this body.
  ~VaultScreensTest() override {
    if (window_) window_->mainView()->refreshAll().waitForHarvest();
    window_.reset();
    // Inspectors the window replaced go at the next turn of the event loop, and observe the
    // audit log until then.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // Leaves the window on the vault section with no secret selected by this helper; tests that need
  // an inspector select one themselves. The window is made active because keyboard focus in Qt
  // depends on it. The returned reference is good until window_ is reset.
  MainWindowView& showWindow() {
    storage_.setBoolean("VarnoDidOnboardV1", true);
    window_ = std::make_unique<AppWindow>(context_);
    window_->show();
    QApplication::setActiveWindow(window_.get());
    MainWindowView& main = *window_->mainView();
    main.appModel().setCurrentSection(AppSection::vault);
    return main;
  }

  // Searches the window again at each call, since selecting another secret replaces the inspector
  // and a kept pointer could outlive it. Gives null when no inspector is shown, and needs
  // showWindow() to have run.
  VaultInspector* inspector() const {
    return window_->findChild<VaultInspector*>(QStringLiteral("vaultInspector"));
  }

  OverlayHost& overlay() const { return *window_->overlayHost(); }

  static QString clipboardText() { return QGuiApplication::clipboard()->text(); }
  // Empty both when the clipboard has no data and when its data lacks the hint's type, so
  // comparing with "secret" fails in either case instead of crashing.
  static QByteArray clipboardHint() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data ? data->data(QString::fromLatin1(passwordManagerHintType)) : QByteArray();
  }

  // Declared before window_ so that it is destroyed after it: the shell hands the window a raw
  // pointer to this log.
  std::unique_ptr<VaultAuditLog> auditLog_;
  std::unique_ptr<AppWindow> window_;
};

// Runs the model and the view without a window. The two lambdas stand for the selection and go
// through a local AppModel, and the last one takes the place of starting the broker.
TEST_F(VaultScreensTest, EnableVaultShowsTheListAndStartsTheBroker) {
  vaultFeature_.setEnabled(false);
  AppModel appModel(defaults_);
  appModel.setCurrentSection(AppSection::vault);
  // Each start notes the feature's state at that moment, so a single "on" shows two things: the
  // broker was started exactly once, and only after the vault had been switched on.
  std::vector<std::string> starts;
  VaultListModel model(
      vaultFeature_, vault_, keychain_,
      {[&] { return appModel.selectedSecretID(); },
       [&](VaultListModel::SecretID name) { appModel.setSelectedSecretID(std::move(name)); }},
      [&] { starts.push_back(vaultFeature_.isEnabled() ? "on" : "off"); });
  VaultView view(model, appModel);
  view.resize(600, 400);
  view.show();
  // An assertion that ends the test, because the next lines dereference the title and button that
  // belong to the prompt.
  ASSERT_TRUE(view.showsPrompt());
  EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("emptyStateTitle"))->text(), "Vault is off");

  QTest::mouseClick(view.findChild<QPushButton*>(QStringLiteral("emptyStateAction")),
                    Qt::LeftButton);
  EXPECT_FALSE(view.showsPrompt());
  EXPECT_EQ(starts, std::vector<std::string>{"on"});
  EXPECT_EQ(view.section()->items(), (std::vector<std::string>{"alpha", "beta"}));

  // Switched off elsewhere (the settings), the prompt comes back.
  vaultFeature_.setEnabled(false);
  // No event loop turn lies between the switch and this check, so the view has to react within
  // setEnabled() itself.
  EXPECT_TRUE(view.showsPrompt());
}

TEST_F(VaultScreensTest, TheMenuCopiesWithTheHintAndDeletesTheSelectedSecretAfterClearingIt) {
  auto& main = showWindow();
  main.appModel().setSelectedSecretID("alpha");
  auto* view = window_->findChild<VaultView*>(QStringLiteral("vaultView"));
  ASSERT_NE(view, nullptr);
  ASSERT_NE(inspector(), nullptr);

  // The menu is never popped up; its actions are triggered directly, which avoids waiting on a
  // popup. It has the view as parent but is owned here, and Qt takes it off the parent's children
  // when it is deleted first.
  std::unique_ptr<QMenu> menu(view->makeMenu("alpha", view));
  const auto actions = menu->actions();
  // The separator counts as an action too, which is why Delete sits at index 2. The size is
  // asserted because the entries are indexed below.
  ASSERT_EQ(actions.size(), 3);
  EXPECT_EQ(actions[0]->text(), "Copy Value");
  EXPECT_TRUE(actions[1]->isSeparator());
  EXPECT_EQ(actions[2]->text(), "Delete");

  actions[0]->trigger();
  EXPECT_EQ(clipboardText(), "alpha-value");
  EXPECT_EQ(clipboardHint(), "secret");

  // A secret gone from the keyring behind the list's back: the clipboard stays as it was.
  QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
  keychain_.remove("beta");
  std::unique_ptr<QMenu> goneMenu(view->makeMenu("beta", view));
  goneMenu->actions()[0]->trigger();
  EXPECT_EQ(clipboardText(), "kept");

  // The selection goes while the item is still there; then the item, and the inspector.
  std::vector<bool> itemPresentWhenCleared;
  // The observer looks in the keyring at the very moment the selection changes. The expected
  // {true} therefore means one change of selection, made while "alpha" was still stored; deleting
  // first would record false.
  const auto token = main.appModel().addObserver([&](AppModel::Property property) {
    if (property == AppModel::Property::selectedSecretID) {
      itemPresentWhenCleared.push_back(keychain_.value("alpha", VaultKeychain::Sync::any) !=
                                       std::nullopt);
    }
  });
  actions[2]->trigger();
  // The lambda writes to a vector local to this test, while the window's AppModel lives on until
  // the fixture's destructor, so it has to be detached before the test ends.
  main.appModel().removeObserver(token);
  EXPECT_EQ(itemPresentWhenCleared, std::vector<bool>{true});
  EXPECT_EQ(main.appModel().selectedSecretID(), std::nullopt);
  EXPECT_EQ(keychain_.value("alpha", VaultKeychain::Sync::any), std::nullopt);
  // Empty, and not just without "alpha": "beta" was removed from the keyring directly above, so
  // the list must have been read again from the keyring on deletion.
  EXPECT_EQ(view->section()->items(), std::vector<std::string>{});
  // The old inspector has to be out of reach in the window at once, even if its actual deletion
  // waits for the event loop.
  EXPECT_EQ(inspector(), nullptr);
}

TEST_F(VaultScreensTest, TheCopyCheckSurvivesHideAndRevealAndGoesWithAnotherSelection) {
  auto& main = showWindow();
  main.appModel().setSelectedSecretID("alpha");
  ASSERT_NE(inspector(), nullptr);
  // These three widgets belong to the inspector of "alpha" and must not be used once the selection
  // moves to "beta" below, which brings another inspector.
  auto* value = inspector()->findChild<QLineEdit*>(QStringLiteral("secretValue"));
  auto* reveal = inspector()->findChild<QToolButton*>(QStringLiteral("revealValueButton"));
  auto* copy = inspector()->findChild<QToolButton*>(QStringLiteral("copyValueButton"));
  EXPECT_EQ(value->text(), QString::fromUtf8(SecretInspectorModel::maskedValue.data()));
  EXPECT_EQ(copy->toolTip(), "Copy value");

  // Copying happens while the field still holds the mask, so the clipboard's "alpha-value" cannot
  // have come from the field's text.
  QTest::mouseClick(copy, Qt::LeftButton);
  EXPECT_EQ(clipboardText(), "alpha-value");
  EXPECT_EQ(clipboardHint(), "secret");
  EXPECT_TRUE(inspector()->model().copied());
  QTest::mouseClick(reveal, Qt::LeftButton);
  EXPECT_EQ(value->text(), "alpha-value");
  EXPECT_EQ(reveal->toolTip(), "Hide value");
  QTest::mouseClick(reveal, Qt::LeftButton);
  EXPECT_EQ(reveal->toolTip(), "Reveal value");
  EXPECT_TRUE(inspector()->model().copied());

  main.appModel().setSelectedSecretID("beta");
  ASSERT_NE(inspector(), nullptr);
  EXPECT_EQ(inspector()->model().secret().name, "beta");
  // The check mark is tied to the inspected secret: "beta" was never copied, so it starts without
  // one.
  EXPECT_FALSE(inspector()->model().copied());
}

TEST_F(VaultScreensTest, SaveFollowsTheDraftsAndTheNewestAccessesShowAsTheyAreRecorded) {
  auto& main = showWindow();
  main.appModel().setSelectedSecretID("alpha");
  auto* description = inspector()->findChild<QTextEdit*>(QStringLiteral("descriptionField"));
  auto* save = inspector()->findChild<QPushButton*>(QStringLiteral("saveSecretButton"));
  ASSERT_NE(description, nullptr);
  EXPECT_EQ(description->toPlainText(), "first key");
  EXPECT_FALSE(save->isEnabled());

  description->setFocus();
  description->moveCursor(QTextCursor::End);
  // The draft becomes "first key!" and the Backspace brings back "first key". Save thus has to
  // compare the draft with the stored text; a flag set at the first key press would leave it on.
  QTest::keyClicks(description, QStringLiteral("!"));
  EXPECT_TRUE(save->isEnabled());
  QTest::keyClick(description, Qt::Key_Backspace);
  EXPECT_FALSE(save->isEnabled()) << "edited back to the stored text";

  // A replacement typed: the hint shows, Save stores it and clears the field.
  auto* replacement = inspector()->findChild<QLineEdit*>(QStringLiteral("replaceValueField"));
  QTest::keyClicks(replacement, QStringLiteral("new-alpha"));
  // isVisibleTo() asks whether the hint would show if the inspector did, so the result does not
  // hang on the window really being on screen.
  EXPECT_TRUE(
      inspector()->findChild<QLabel*>(QStringLiteral("replaceHint"))->isVisibleTo(inspector()));
  QTest::mouseClick(save, Qt::LeftButton);
  EXPECT_EQ(keychain_.value("alpha", VaultKeychain::Sync::any), "new-alpha");
  EXPECT_EQ(replacement->text(), "");
  // With the replacement field cleared and the description back to its stored text, no draft is
  // left to save.
  EXPECT_FALSE(save->isEnabled());

  EXPECT_NE(inspector()->findChild<QLabel*>(QStringLiteral("noAccess")), nullptr);
  // Ten accesses are recorded, E0 first and E9 last. Eight rows are expected, so E2 to E9 remain
  // while E0 and E1 drop out. Only E9 is untrusted, and being the newest it is sure to be among
  // the rows, which gives exactly one badge.
  for (int n = 0; n < 10; ++n) {
    VaultAccessEvent event;
    event.id = "E" + std::to_string(n);
    event.secret = "alpha";
    event.server = "weather";
    event.trusted = n != 9;
    event.decision = VaultAccessDecision::allowed;
    auditLog_->record(event);
  }
  // Widgets waiting for deletion are still found by findChildren(), so they are flushed before the
  // rows are counted.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  const auto rows = inspector()->findChildren<QWidget*>(QRegularExpression("^accessRow\\."));
  ASSERT_EQ(rows.size(), 8);
  EXPECT_EQ(inspector()->findChild<QWidget*>(QStringLiteral("accessRow.E9")) != nullptr, true);
  EXPECT_EQ(inspector()->findChild<QWidget*>(QStringLiteral("accessRow.E1")), nullptr);
  EXPECT_EQ(inspector()->findChildren<QLabel*>(QStringLiteral("unverifiedBadge")).size(), 1);
}

// The sheet stands alone here, over the fixture's vault, and its dismissal callback only counts,
// so closing can be told apart from storing.
TEST_F(VaultScreensTest, AddIsOffForATakenNameAndAddStoresAndCloses) {
  int dismissed = 0;
  AddSecretSheet sheet(vault_, [&] { ++dismissed; });
  sheet.show();
  auto* name = sheet.findChild<QLineEdit*>(QStringLiteral("secretNameField"));
  auto* value = sheet.findChild<QLineEdit*>(QStringLiteral("secretValueField"));
  auto* add = sheet.findChild<QPushButton*>(QStringLiteral("confirmAddSecret"));
  auto* warning = sheet.findChild<QWidget*>(QStringLiteral("duplicateWarning"));
  EXPECT_EQ(name->placeholderText(), "OPENAI_API_KEY");
  EXPECT_EQ(value->placeholderText(), "key_1a2b\u2026");
  EXPECT_EQ(value->echoMode(), QLineEdit::Password);
  EXPECT_FALSE(add->isEnabled());

  QTest::keyClicks(name, QStringLiteral(" alpha\t"));
  // With a value present, the taken name is the only thing left that can hold Add back. The
  // warning below quotes the name without its leading space, so the name is trimmed before it is
  // compared and shown.
  QTest::keyClicks(value, QStringLiteral("v"));
  EXPECT_FALSE(add->isEnabled());
  EXPECT_TRUE(warning->isVisibleTo(&sheet));
  EXPECT_EQ(sheet.findChild<QLabel*>(QStringLiteral("duplicateWarningText"))->text(),
            "A secret named \u201Calpha\u201D already exists.");

  name->setText(QStringLiteral("gamma"));
  EXPECT_FALSE(warning->isVisibleTo(&sheet));
  // Clicking a disabled button does nothing, so stopping here gives a clearer failure than a
  // missing secret further down.
  ASSERT_TRUE(add->isEnabled());
  QTest::mouseClick(add, Qt::LeftButton);
  EXPECT_EQ(dismissed, 1);
  EXPECT_EQ(keychain_.value("gamma", VaultKeychain::Sync::any), "v");
}

// A keyring that does not take the write: the form and the inspector keep what was typed and
// say so in red, instead of closing or clearing as if it had been stored.
TEST_F(VaultScreensTest, AWriteTheKeyringRefusesKeepsWhatWasTyped) {
  auto& main = showWindow();
  main.appModel().setSelectedSecretID("alpha");
  // Switched only after "alpha" is selected, so the inspector is already open and filled when the
  // keyring stops answering.
  secretStore_.setUnavailable(true);

  int dismissed = 0;
  AddSecretSheet sheet(vault_, [&] { ++dismissed; });
  sheet.show();
  sheet.findChild<QLineEdit*>(QStringLiteral("secretNameField"))->setText(QStringLiteral("gamma"));
  sheet.findChild<QLineEdit*>(QStringLiteral("secretValueField"))->setText(QStringLiteral("g"));
  QTest::mouseClick(sheet.findChild<QPushButton*>(QStringLiteral("confirmAddSecret")),
                    Qt::LeftButton);
  // The dismissal callback belongs to a successful write only; calling it here would close the
  // form and lose the typed value.
  EXPECT_EQ(dismissed, 0);
  EXPECT_EQ(sheet.findChild<QLineEdit*>(QStringLiteral("secretValueField"))->text(), "g");
  auto* sheetError = sheet.findChild<QLabel*>(QStringLiteral("secretWriteError"));
  EXPECT_TRUE(sheetError->isVisibleTo(&sheet));
  EXPECT_EQ(sheetError->text(), "Couldn't store secret \u201Cgamma\u201D in the Vault.");

  auto* replacement = inspector()->findChild<QLineEdit*>(QStringLiteral("replaceValueField"));
  QTest::keyClicks(replacement, QStringLiteral("new-alpha"));
  // The typed replacement is what enables Save. After the refused write it must stay in the field,
  // unlike after a successful save, which clears it.
  QTest::mouseClick(inspector()->findChild<QPushButton*>(QStringLiteral("saveSecretButton")),
                    Qt::LeftButton);
  EXPECT_EQ(replacement->text(), "new-alpha");
  auto* inspectorError = inspector()->findChild<QLabel*>(QStringLiteral("secretWriteError"));
  EXPECT_TRUE(inspectorError->isVisibleTo(inspector()));
  EXPECT_EQ(inspectorError->text(), "Couldn't store secret \u201Calpha\u201D in the Vault.");
}

// Opens one form in two ways: the island's plus shows it as a popover, the empty state's button as
// a presentation that is not a popover. No secret is selected, so the inspector's slot holds that
// empty state.
TEST_F(VaultScreensTest, TheIslandsPlusAndTheEmptyStatesButtonBothOpenTheForm) {
  auto& main = showWindow();
  auto* plus = main.commandIsland()->findChild<QAbstractButton*>(QStringLiteral("addSecretButton"));
  ASSERT_NE(plus, nullptr);
  QTest::mouseClick(plus, Qt::LeftButton);
  ASSERT_TRUE(overlay().isPopover());
  ASSERT_NE(dynamic_cast<AddSecretSheet*>(overlay().content()), nullptr);
  QTest::mouseClick(overlay().content()->findChild<QPushButton*>(QStringLiteral("cancelAddSecret")),
                    Qt::LeftButton);
  EXPECT_FALSE(overlay().isPresenting());

  auto* action = main.inspectorSlot()->findChild<QPushButton*>(QStringLiteral("emptyStateAction"));
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->text(), "Add Secret");
  QTest::mouseClick(action, Qt::LeftButton);
  ASSERT_TRUE(overlay().isPresenting());
  EXPECT_FALSE(overlay().isPopover());
  auto* sheet = dynamic_cast<AddSecretSheet*>(overlay().content());
  ASSERT_NE(sheet, nullptr);
  // Escape cancels; the form can be opened again from the same button.
  QTest::keyClick(overlay().focusWidget() ? overlay().focusWidget() : &overlay(), Qt::Key_Escape);
  EXPECT_FALSE(overlay().isPresenting());
  // The routing's flag has to drop together with the overlay. The click that follows checks this
  // from the outside by opening the form once more.
  EXPECT_FALSE(main.inspectorRouting().showAddSecret());
  // The button is looked up again, not reused from above, so the test does not depend on the slot
  // keeping the same widget.
  QTest::mouseClick(
      main.inspectorSlot()->findChild<QPushButton*>(QStringLiteral("emptyStateAction")),
      Qt::LeftButton);
  EXPECT_NE(dynamic_cast<AddSecretSheet*>(overlay().content()), nullptr);
}

}  // namespace
}  // namespace varno::testing
