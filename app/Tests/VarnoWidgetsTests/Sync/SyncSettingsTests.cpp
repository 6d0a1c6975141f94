// The Sync sheet over its model: switches and "Sync now" drive the model and show only what it
// published, the footer shows a failure, and Return closes the sheet.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <stdexcept>

#include "Managers/Support/BackgroundWork.hpp"
#include "Sync/NoopSyncEngine.hpp"
#include "VarnoControlPlane/ManualDispatcher.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "Views/Shell/OverlayHost.hpp"
#include "Views/Sync/PortabilitySheetKit.hpp"
#include "Views/Sync/SyncSettings.hpp"

namespace varno::testing {
namespace {

// Drives a real sheet in an overlay over a small window, with a do-nothing engine and callbacks
// supplied by the test in place of real sync parts. Work runs on background workers, but its
// results reach the sheet only when the test settles, so a test can look at the state between a
// click and its answer. The usual path is to open the sheet, act on a widget or on the model,
// settle, then read child widgets by their object names.
class SyncSettingsTest : public TemporaryHomeTest {
 protected:
  // Opens the sheet over a window of its own, with the do-nothing engine.
  SyncSettings* open(bool hasSharedFolder, bool applyFails = false,
                     std::vector<PlainSecretValue> plainSecrets = {}) {
    SyncSettingsModel::Parts parts;
    parts.plainSecrets = std::move(plainSecrets);
    parts.engine = std::make_unique<NoopSyncEngine>();
    parts.secretSync = std::make_unique<NoSecretSync>();
    parts.hasSharedFolder = hasSharedFolder;
    parts.makeSnapshot = [] { return PortableSetup{}; };
    // Two steps: the outer callable is asked for an applier, and the applier then receives the
    // pulled setup. With applyFails set the applier throws, and the text of that exception is what
    // the footer test expects to read back.
    parts.makeApplyPulled = [applyFails] {
      return [applyFails](PortableSetup) -> SyncSettingsModel::PulledPart {
        if (applyFails) throw std::runtime_error("The rules folder is not writable.");
        return {};
      };
    };
    auto model = SyncSettingsModel::make(std::move(parts), work_);
    window_.resize(520, 600);
    window_.show();
    // The local model is captured by reference and moved into the sheet, so this builder has to
    // run during present() and only once.
    overlay_.present([this, &model](OverlayHost::Dismiss dismiss) {
      // Closing from the sheet is counted before the overlay is dismissed, which lets a test tell
      // a close the sheet asked for from one that never happened.
      return new SyncSettings(std::move(model), [this, dismiss = std::move(dismiss)] {
        ++dismissed_;
        dismiss();
      });
    });
    // Gives null when the overlay holds no sheet of this type, so each test asserts on the result
    // before using it.
    return dynamic_cast<SyncSettings*>(overlay_.content());
  }

  // The order matters: the workers finish first, so that what they posted is already queued when
  // the dispatcher runs. The other way round, the queue could be drained before the results
  // arrive.
  void settle() {
    work_.waitForWorkers();
    dispatcher_.runPending();
  }

  template <typename Widget>
  Widget* child(SyncSettings* sheet, const char* name) {
    auto* found = sheet->findChild<Widget*>(QString::fromLatin1(name));
    // EXPECT rather than ASSERT, because ASSERT only works in functions returning void. A missing
    // child is still named in the output before the caller uses the null.
    EXPECT_NE(found, nullptr) << name;
    return found;
  }

  // Declaration order is a rule here: the work holds the dispatcher and the overlay is given the
  // window, so each is built after what it needs and destroyed before it.
  ManualDispatcher dispatcher_;
  BackgroundWork work_{dispatcher_};
  QWidget window_;
  OverlayHost overlay_{&window_};
  int dismissed_ = 0;
};

TEST_F(SyncSettingsTest, WithoutASharedFolderNothingCanBeSwitchedOrSynced) {
  SyncSettings* sheet = open(false);
  ASSERT_NE(sheet, nullptr);
  EXPECT_FALSE(child<QAbstractButton>(sheet, "syncSwitch")->isEnabled());
  EXPECT_FALSE(child<QPushButton>(sheet, "syncNowButton")->isEnabled());
  EXPECT_EQ(child<QLabel>(sheet, "syncStatus")->text(),
            QString::fromUtf8("Choose a shared folder in Settings \u25B8 Sync to sync."));
  EXPECT_FALSE(child<QLabel>(sheet, "syncMessage")->isVisibleTo(sheet));
}

// No switch that can never work: one line says where secrets stay, and a value a push would
// carry in plain text is named.
TEST_F(SyncSettingsTest, SecretsGetALineAndNoSwitch) {
  SyncSettings* sheet = open(true);
  ASSERT_NE(sheet, nullptr);
  // Searched directly, since child() would record a failure for the null that is expected here.
  EXPECT_EQ(sheet->findChild<QAbstractButton*>(QStringLiteral("secretsSwitch")), nullptr);
  EXPECT_EQ(child<QLabel>(sheet, "secretsNote")->text(),
            "Vault secret values stay on each computer and are supplied on import.");
  EXPECT_EQ(sheet->findChild<QWidget*>(QStringLiteral("plainSecretsNotice")), nullptr);
  overlay_.dismiss();

  // The first sheet was dismissed above, so the pointer is replaced by a newly opened one. The
  // pair of weather and API_KEY appears in the notice joined by a middle dot.
  sheet = open(true, false, {{"weather", "API_KEY"}});
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(child<WrappingText>(sheet, "plainSecretsText")->text(),
            QString::fromUtf8("These values are stored in plain text and will be included: "
                              "weather \u00b7 API_KEY"));
}

TEST_F(SyncSettingsTest, TheSwitchAndSyncNowShowWhatTheModelPublished) {
  SyncSettings* sheet = open(true);
  ASSERT_NE(sheet, nullptr);
  auto* toggle = child<QAbstractButton>(sheet, "syncSwitch");
  auto* button = child<QPushButton>(sheet, "syncNowButton");
  auto* status = child<QLabel>(sheet, "syncStatus");
  EXPECT_EQ(status->text(), "Sync is off for this computer");
  EXPECT_FALSE(button->isEnabled());

  // A plain checkable button would flip on the click itself. This one has to stay off and show
  // progress until settle() delivers the answer.
  QTest::mouseClick(toggle, Qt::LeftButton);
  EXPECT_FALSE(toggle->isChecked()) << "not before the engine answered";
  EXPECT_TRUE(child<QWidget>(sheet, "syncSwitchProgress")->isVisibleTo(sheet));
  settle();
  EXPECT_TRUE(toggle->isChecked());
  EXPECT_FALSE(child<QWidget>(sheet, "syncSwitchProgress")->isVisibleTo(sheet));
  EXPECT_EQ(status->text(), "Not synced yet");
  ASSERT_TRUE(button->isEnabled());

  // Until settle() runs, the sync is unfinished as far as the sheet knows, so both controls are
  // expected to be locked.
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(button->text(), QString::fromUtf8("Syncing\u2026"));
  EXPECT_FALSE(button->isEnabled());
  EXPECT_FALSE(toggle->isEnabled());
  settle();
  EXPECT_EQ(button->text(), "Sync now");
  // Only the start is compared, because the rest of the text depends on when the sync ran.
  EXPECT_TRUE(status->text().startsWith("Last synced "));
}

// "Sync now" is off while it syncs: the keys wait and come back to it, so the next Return or
// Space syncs again instead of reaching "Done" and closing the sheet.
TEST_F(SyncSettingsTest, SyncNowKeepsTheKeysThroughTheSync) {
  SyncSettings* sheet = open(true);
  ASSERT_NE(sheet, nullptr);
  // Qt reports a focus widget only for the active window, so the focus checks below depend on
  // this.
  QApplication::setActiveWindow(&window_);
  sheet->model().setSyncEnabled(true);
  settle();
  auto* button = child<QPushButton>(sheet, "syncNowButton");
  ASSERT_TRUE(button->isEnabled());
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_FALSE(button->isEnabled());
  settle();
  EXPECT_TRUE(button->isEnabled());
  // Qt takes focus away from a widget that is disabled, so finding it here again shows that the
  // sheet gave it back.
  EXPECT_EQ(QApplication::focusWidget(), button);

  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  EXPECT_EQ(dismissed_, 0) << "the sheet stays open";
  EXPECT_FALSE(button->isEnabled()) << "Space syncs again";
  settle();
}

TEST_F(SyncSettingsTest, AFailureShowsInTheFooterAndReturnClosesTheSheet) {
  SyncSettings* sheet = open(true, true);
  ASSERT_NE(sheet, nullptr);
  sheet->model().setSyncEnabled(true);
  settle();
  QTest::mouseClick(child<QPushButton>(sheet, "syncNowButton"), Qt::LeftButton);
  settle();
  auto* message = child<QLabel>(sheet, "syncMessage");
  EXPECT_TRUE(message->isVisibleTo(sheet));
  EXPECT_EQ(message->text(), "Sync failed: The rules folder is not writable.");

  // The key goes to the sheet itself and not to a button. The count moves from 0 to 1, and the
  // sheet is not touched afterwards because it has been dismissed.
  QTest::keyClick(sheet, Qt::Key_Return);
  EXPECT_EQ(dismissed_, 1);
}

}  // namespace
}  // namespace varno::testing
