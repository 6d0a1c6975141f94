/*
 * Walks the feedback form through the real main window: opening it from the account panel, typing,
 * attaching an image, sending, failing, retrying and cancelling. The network sender is replaced by
 * a function that runs on a worker thread, records the message, may be held back, and then returns
 * or throws what the test chose. Results reach the form in two steps, first the worker ending and
 * then the dispatcher running, which settle() does together. The mutex guards the message list and
 * the hold flag, which worker and test share. A derived fixture repeats the entry checks with no
 * service available.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <condition_variable>
#include <mutex>

#include "MainWindowTest.hpp"
#include "Managers/Feedback/FeedbackError.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "ViewModels/Feedback/FeedbackServices.hpp"
#include "Views/Components/FilePicker.hpp"
#include "Views/Feedback/FeedbackPresenter.hpp"
#include "Views/Feedback/FeedbackView.hpp"
#include "Views/Settings/SettingsWindow.hpp"
#include "Views/Shell/Account/AccountPill.hpp"
#include "Views/Shell/Account/AccountQuickPanel.hpp"
#include "Views/Shell/AppWindow.hpp"

namespace varno {
namespace {

// Answers the file chooser at once with the file the test set, and remembers what it was asked.
class FeedbackViewFilePicker final : public FilePicker {
 public:
  std::optional<std::filesystem::path> chooseFile(const FileRequest& request, QWidget*) override {
    asked.push_back(request);
    return answer;
  }
  std::optional<std::filesystem::path> chooseSaveFile(const FileRequest&, QWidget*) override {
    return std::nullopt;
  }
  // Empty until a test sets it, which to the caller looks like a chooser closed without a choice.
  std::optional<std::filesystem::path> answer;
  // Lets a test check how often the chooser was opened and with which name filter.
  std::vector<FileRequest> asked;
};

// The main window with feedback services whose sender records each report and answers with
// `answer_`; the sender waits while `held_` is set.
class FeedbackViewTest : public testing::MainWindowTest {
 protected:
  void SetUp() override {
    // available_ is handed over here, so a fixture that wants no service has to change it before
    // SetUp runs.
    services_ = std::make_unique<FeedbackServices>(
        dispatcher_, available_,
        [] {
          FeedbackConfig config;
          config.baseURL = "http://127.0.0.1:9/feedback";
          config.appVersion = "1.0";
          config.osVersion = "6.1.0";
          return std::optional<FeedbackConfig>(config);
        },
        [this](const FeedbackConfig&, FeedbackKind, const std::string& message,
               const std::optional<std::string>&, const std::vector<FeedbackAttachment>&) {
          // The message is recorded before the wait, so sentCount() counts reports that reached
          // the sender, even those still held or about to fail. The wait gives up the mutex, which
          // lets release() in. answer_ runs with the mutex held, so it must not call sentCount()
          // or release().
          std::unique_lock lock(mutex_);
          messages_.push_back(message);
          released_.wait(lock, [this] { return !held_; });
          return answer_();
        },
        [](const std::string&) { return ScreenResult::allowed; });
    // Both pointers are set before the base SetUp, so that the window built there finds the test's
    // services and file picker.
    context_.feedback = services_.get();
    context_.filePicker = &picker_;
    MainWindowTest::SetUp();
  }

  void TearDown() override {
    // A sender still held would keep its worker waiting for good, so it is let go first. The
    // services go last because context_ points at them during the base teardown.
    release();
    MainWindowTest::TearDown();
    services_.reset();
  }

  // "Send Feedback…" in Settings ▸ About.
  QPushButton* aboutPanesEntry() {
    // Returns null when no settings window appears or when it has no such button, and callers
    // assert on that.
    window_->openSettings();
    SettingsWindow* settings = window_->settingsWindow();
    if (!settings) return nullptr;
    settings->showTab(SettingsTab::about);
    return settings->findChild<QPushButton*>("sendFeedbackButton");
  }

  // Opens the form as the account panel's "Send Feedback…" does.
  FeedbackView* openFromAccountPanel() {
    // Follows the user's path: the pill opens the panel, and the panel's row replaces it with the
    // form in the same overlay. Null at any step tells the caller that the path broke.
    QTest::mouseClick(main_->accountPill(), Qt::LeftButton);
    auto* panel = dynamic_cast<AccountQuickPanel*>(overlay().content());
    if (!panel) return nullptr;
    auto* row = panel->findChild<QAbstractButton*>("action.sendFeedback");
    if (!row) return nullptr;
    QTest::mouseClick(row, Qt::LeftButton);
    return dynamic_cast<FeedbackView*>(overlay().content());
  }

  void settle() {
    // The order matters: workers queue their results on the dispatcher as they finish, so running
    // it first could miss them.
    services_->work().waitForWorkers();
    dispatcher_.runPending();
  }

  void release() {
    {
      // The flag changes under the mutex, so a sender between its check and its sleep cannot miss
      // the wake-up. The lock ends before the notify so that the woken sender can take it at once.
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    released_.notify_all();
  }

  std::size_t sentCount() {
    std::lock_guard lock(mutex_);
    return messages_.size();
  }

  // Null when the view has no child of that type and object name.
  template <typename T>
  static T* in(QWidget* view, const char* name) {
    return view->findChild<T*>(QString::fromLatin1(name));
  }

  bool available_ = true;
  std::unique_ptr<FeedbackServices> services_;
  FeedbackViewFilePicker picker_;
  std::mutex mutex_;
  std::condition_variable released_;
  // Set it before a report is sent. The first test to use it does so before the form even opens.
  bool held_ = false;
  std::vector<std::string> messages_;
  // Replaced by a test that needs a failure. A throw from here takes the place of the sender's
  // error.
  std::function<FeedbackSubmitResult()> answer_ = [] { return FeedbackSubmitResult{"FB-7", {}}; };
};

TEST_F(FeedbackViewTest, TheAccountPanelOpensANewFormEachTime) {
  auto* view = openFromAccountPanel();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->width(), 420);
  EXPECT_FALSE(overlay().isPopover());
  EXPECT_EQ(in<QLabel>(view, "feedbackTitle")->text(), "Send Feedback");
  EXPECT_EQ(in<QCheckBox>(view, "feedbackDiagnostics")->text(),
            "Include diagnostics (app + Linux version)");
  EXPECT_EQ(in<QLineEdit>(view, "feedbackContact")->placeholderText(), "Email (optional)");
  EXPECT_FALSE(in<QPushButton>(view, "feedbackSubmit")->isEnabled());
  // The form takes the focus when it opens, so typing can start without a click.
  EXPECT_TRUE(view->isAncestorOf(QApplication::focusWidget()));

  QTest::keyClicks(in<QPlainTextEdit>(view, "feedbackMessage"), "typed");
  EXPECT_EQ(view->model().message(), "typed");
  QTest::mouseClick(in<QPushButton>(view, "feedbackCancel"), Qt::LeftButton);
  EXPECT_FALSE(overlay().isPresenting());

  auto* again = openFromAccountPanel();
  ASSERT_NE(again, nullptr);
  // The text typed before the cancel is gone: closing drops the form with its model, and no draft
  // is kept.
  EXPECT_EQ(again->model().message(), "");
}

TEST_F(FeedbackViewTest, ReturnSubmitsOnlyWhileSubmitIsEnabled) {
  auto* view = openFromAccountPanel();
  ASSERT_NE(view, nullptr);
  auto* contact = in<QLineEdit>(view, "feedbackContact");
  contact->setFocus();
  QTest::keyClick(contact, Qt::Key_Return);
  // Waiting before counting gives a send started by mistake the time to reach the sender, so a
  // count of 0 means something.
  settle();
  EXPECT_EQ(sentCount(), 0u);

  // Return in the message is a line break, not a send.
  auto* message = in<QPlainTextEdit>(view, "feedbackMessage");
  message->setFocus();
  QTest::keyClicks(message, "Broken");
  QTest::keyClick(message, Qt::Key_Return);
  EXPECT_EQ(view->model().message(), "Broken\n");
  EXPECT_EQ(sentCount(), 0u);

  contact->setFocus();
  QTest::keyClick(contact, Qt::Key_Return);
  // The result is delivered only by settle(), so the sending state can still be observed here even
  // though the sender is not held.
  EXPECT_EQ(view->model().phase(), FeedbackFormModel::Phase::sending);
  EXPECT_FALSE(in<QPushButton>(view, "feedbackSubmit")->isEnabled());
  EXPECT_FALSE(message->isEnabled());
  settle();
  EXPECT_EQ(sentCount(), 1u);
  EXPECT_EQ(in<QLabel>(view, "feedbackThanks")->text(), "Thanks for your report");
  // isVisibleTo(view) asks whether the widget would show within the form, whatever the state of
  // the windows around it.
  EXPECT_TRUE(in<QLabel>(view, "feedbackTicket")->isVisibleTo(view));
  EXPECT_EQ(in<QLabel>(view, "feedbackTicket")->text(), "Ticket FB-7");
  EXPECT_FALSE(in<QWidget>(view, "feedbackForm")->isVisibleTo(view));

  // "Done" takes Return and closes the sheet.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_FALSE(overlay().isPresenting());
}

TEST_F(FeedbackViewTest, RetryAnswersNoReturnButItsClickSendsAgain) {
  // The exception is thrown on the worker and has to come back to the form as its error state, not
  // end the program.
  answer_ = []() -> FeedbackSubmitResult { throw FeedbackError::server(503); };
  auto* view = openFromAccountPanel();
  ASSERT_NE(view, nullptr);
  QTest::keyClicks(in<QPlainTextEdit>(view, "feedbackMessage"), "Broken");
  auto* submit = in<QPushButton>(view, "feedbackSubmit");
  QTest::mouseClick(submit, Qt::LeftButton);
  settle();
  EXPECT_EQ(submit->text(), "Retry");
  // Since the report may already have arrived, Retry is not the default button, and a stray Return
  // cannot send it twice. A click is a deliberate choice and is still accepted.
  EXPECT_FALSE(submit->isDefault());
  EXPECT_TRUE(in<QWidget>(view, "feedbackError")->isVisibleTo(view));
  EXPECT_EQ(in<QLabel>(view, "feedbackErrorText")->text(),
            "Your report may have been sent \u2014 we couldn't get confirmation. Please check "
            "before sending it again.");
  EXPECT_EQ(in<QPlainTextEdit>(view, "feedbackMessage")->toPlainText(), "Broken");

  auto* contact = in<QLineEdit>(view, "feedbackContact");
  contact->setFocus();
  QTest::keyClick(contact, Qt::Key_Return);
  settle();
  EXPECT_EQ(sentCount(), 1u);

  QTest::mouseClick(submit, Qt::LeftButton);
  settle();
  // The second attempt fails too, yet it counts, because the sender records the message before it
  // answers.
  EXPECT_EQ(sentCount(), 2u);
}

TEST_F(FeedbackViewTest, CancelWhileSendingClosesAndTheRequestStillCompletes) {
  // Keeps the report in flight for as long as the test needs, so Cancel is pressed while it is
  // being sent.
  held_ = true;
  auto* view = openFromAccountPanel();
  ASSERT_NE(view, nullptr);
  QTest::keyClicks(in<QPlainTextEdit>(view, "feedbackMessage"), "Going");
  QTest::mouseClick(in<QPushButton>(view, "feedbackSubmit"), Qt::LeftButton);
  auto* cancel = in<QPushButton>(view, "feedbackCancel");
  EXPECT_TRUE(cancel->isEnabled());
  EXPECT_TRUE(in<QWidget>(view, "feedbackSending")->isVisibleTo(view));
  QTest::mouseClick(cancel, Qt::LeftButton);
  EXPECT_FALSE(overlay().isPresenting());
  // Delivers pending deleteLater() calls, so a closed form waiting for deletion is gone before the
  // answer comes. Neither view nor cancel may be used after this.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  release();
  settle();
  // Cancel closes the sheet but does not call the request back. Its late result must neither touch
  // the closed form nor open the sheet again.
  EXPECT_EQ(sentCount(), 1u);
  EXPECT_FALSE(services_->work().busy());
  EXPECT_FALSE(overlay().isPresenting());
}

TEST_F(FeedbackViewTest, AChosenImageShowsItsThumbnailAndAnUndrawableOneKeepsTheAttachRow) {
  auto* view = openFromAccountPanel();
  ASSERT_NE(view, nullptr);
  // A real picture is written, so that it can be decoded and the thumbnail row has something to
  // show.
  QImage image(80, 40, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  const auto png = home_ / "a-rather-long-screenshot-name-that-will-not-fit-beside-it.png";
  ASSERT_TRUE(image.save(QString::fromStdString(png.string()), "PNG"));

  picker_.answer = png;
  QTest::mouseClick(in<QPushButton>(view, "feedbackAttachImage"), Qt::LeftButton);
  ASSERT_EQ(picker_.asked.size(), 1u);
  EXPECT_EQ(picker_.asked[0].nameFilter, "Images (*.png *.jpg *.jpeg *.jpe *.heic *.webp)");
  // The image row is checked only after the workers and the dispatcher have run. Removing the
  // image below takes effect at once and needs no such wait.
  settle();
  EXPECT_TRUE(in<QWidget>(view, "feedbackImageRow")->isVisibleTo(view));
  EXPECT_FALSE(in<QWidget>(view, "feedbackAttachRow")->isVisibleTo(view));
  // The label's text stays the full file name, however little of it fits beside the thumbnail.
  EXPECT_EQ(in<QLabel>(view, "feedbackImageName")->text(),
            "a-rather-long-screenshot-name-that-will-not-fit-beside-it.png");
  EXPECT_EQ(in<QAbstractButton>(view, "feedbackRemoveImage")->toolTip(), "Remove image");

  QTest::mouseClick(in<QAbstractButton>(view, "feedbackRemoveImage"), Qt::LeftButton);
  EXPECT_TRUE(in<QWidget>(view, "feedbackAttachRow")->isVisibleTo(view));

  // A HEIC file this toolkit cannot draw: no thumbnail, yet attached and named in the note.
  const auto heic = home_ / "IMG_0001.HEIC";
  // The content is plain text, so the image/heic type expected below has to come from the file
  // name, upper-case extension included.
  writeFileAtomically(heic, "not drawable here");
  picker_.answer = heic;
  QTest::mouseClick(in<QPushButton>(view, "feedbackAttachImage"), Qt::LeftButton);
  settle();
  EXPECT_FALSE(in<QWidget>(view, "feedbackImageRow")->isVisibleTo(view));
  EXPECT_TRUE(in<QWidget>(view, "feedbackAttachRow")->isVisibleTo(view));
  ASSERT_TRUE(view->model().attachedImage().has_value());
  EXPECT_EQ(view->model().attachedImage()->contentType, "image/heic");
  // With no thumbnail to see, the privacy note is where the user learns that an image will go
  // along.
  EXPECT_TRUE(in<QLabel>(view, "feedbackPrivacyNote")->text().contains("the attached image"));
}

TEST_F(FeedbackViewTest, AnyWindowsOverlayHostOpensTheFormThroughThePresenter) {
  // The settings window shows its sheets over an overlay host of its own.
  QWidget settings;
  settings.resize(520, 480);
  // Owned by the settings widget through Qt's parent link, so it is destroyed with it at the end
  // of the test.
  auto* host = new OverlayHost(&settings);
  settings.show();
  EXPECT_EQ(FeedbackPresenter::entry(context_), (FeedbackServices::Entry{true, ""}));
  ASSERT_TRUE(FeedbackPresenter::present(*host, context_));
  auto* view = dynamic_cast<FeedbackView*>(host->content());
  ASSERT_NE(view, nullptr);
  // A sheet taller than that window scrolls inside it, its buttons in view.
  EXPECT_LE(view->height(), settings.height());
  EXPECT_TRUE(view->findChild<QPushButton*>("feedbackSubmit")->isVisibleTo(view));
  QTest::mouseClick(view->findChild<QPushButton*>("feedbackCancel"), Qt::LeftButton);
  EXPECT_FALSE(host->isPresenting());
}

class FeedbackViewWithoutServiceTest : public FeedbackViewTest {
 protected:
  // The constructor runs before SetUp, which passes the flag on to the services. Setting it in a
  // test body would be too late.
  FeedbackViewWithoutServiceTest() { available_ = false; }
};

// Settings ▸ About agrees with the account panel: its "Send Feedback…" can be chosen exactly when
// there is a service, and says why not when there is none.
TEST_F(FeedbackViewTest, TheAboutPanesEntryIsOnWithAService) {
  auto* send = aboutPanesEntry();
  ASSERT_NE(send, nullptr);
  EXPECT_TRUE(send->isEnabled());
  EXPECT_TRUE(send->toolTip().isEmpty());
}

TEST_F(FeedbackViewWithoutServiceTest, SendFeedbackIsOffWithItsTooltip) {
  auto* send = aboutPanesEntry();
  ASSERT_NE(send, nullptr);
  EXPECT_FALSE(send->isEnabled()) << "as in the account panel";
  EXPECT_EQ(send->toolTip(), "No feedback service is configured in this build.");
  window_->settingsWindow()->close();

  QTest::mouseClick(main_->accountPill(), Qt::LeftButton);
  auto* panel = dynamic_cast<AccountQuickPanel*>(overlay().content());
  ASSERT_NE(panel, nullptr);
  auto* row = panel->findChild<QAbstractButton*>("action.sendFeedback");
  ASSERT_NE(row, nullptr);
  EXPECT_FALSE(row->isEnabled());
  EXPECT_EQ(row->toolTip(), "No feedback service is configured in this build.");
  // Qt does not deliver clicks to a disabled widget, so the form must not appear. The cast gives
  // null whether the panel stays open or the overlay is empty.
  QTest::mouseClick(row, Qt::LeftButton);
  EXPECT_EQ(dynamic_cast<FeedbackView*>(overlay().content()), nullptr);
  EXPECT_EQ(FeedbackPresenter::entry(context_),
            (FeedbackServices::Entry{false, "No feedback service is configured in this build."}));
  // The presenter checks for a service itself and returns false, so a caller that skips the
  // disabled entry still opens no form.
  EXPECT_FALSE(FeedbackPresenter::present(overlay(), context_));
}

}  // namespace
}  // namespace varno
