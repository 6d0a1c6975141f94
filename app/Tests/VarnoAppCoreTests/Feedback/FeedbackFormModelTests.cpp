/*
 * Checks the feedback form the way a view would drive it: fields are set, submit or handlePick
 * starts background work, and the outcome is read from the form's getters. Workers run in work_,
 * but their results wait in a ManualDispatcher until the test runs them, so the state in between
 * can be checked. FeedbackFormModelTest puts lambdas in place of the sender and the screener;
 * FeedbackFormServiceTest sends through FeedbackClient to a local service instead. The last test
 * covers FeedbackServices, which decides from the endpoints whether a form is offered at all.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "FeedbackServiceFixture.hpp"
#include "Managers/Feedback/FeedbackClient.hpp"
#include "Managers/Feedback/FeedbackError.hpp"
#include "Managers/Support/BackgroundWork.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "VarnoControlPlane/InMemoryUserDefaults.hpp"
#include "VarnoControlPlane/ManualDispatcher.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "ViewModels/Feedback/FeedbackFormModel.hpp"
#include "ViewModels/Feedback/FeedbackServices.hpp"

namespace varno::testing {
namespace {

using Phase = FeedbackFormModel::Phase;
using ErrorKind = FeedbackError::Kind;

// One call of the form's sender, as it was asked.
struct FeedbackFormSentReport {
  FeedbackKind kind = FeedbackKind::bug;
  std::string message;
  std::optional<std::string> contact;
  std::vector<FeedbackAttachment> attachments;
};

// The form over a manual dispatcher, a sender that records each report and answers with
// `answer`, and a screener that answers with `verdict`.
class FeedbackFormModelTest : public TemporaryHomeTest {
 protected:
  // Whether a crash provider is present decides if the form shows its crash option, so it is set
  // only on request. Forms from makeForm never contact the base URL, because their sender is a
  // lambda.
  FeedbackConfig config(bool withCrashReports = false) {
    FeedbackConfig config;
    config.baseURL = "http://127.0.0.1:9/api";
    config.appVersion = "1.4.2";
    config.osVersion = "6.1.0";
    config.identityProvider = [] {
      return std::optional<FeedbackIdentity>(FeedbackIdentity{"machine", std::nullopt});
    };
    if (withCrashReports) {
      // Reads crashReport_ at the moment of asking, so a test can change or clear it after the
      // form was made.
      config.crashReportProvider = [this]() -> std::optional<FeedbackAttachment> {
        ++crashReportsAsked_;
        return crashReport_;
      };
    }
    return config;
  }

  std::unique_ptr<FeedbackFormModel> makeForm(bool withCrashReports = false) {
    // Both lambdas look up answer_ and verdict_ on each call, so a test can change the outcome
    // between two submissions or picks of the same form.
    return std::make_unique<FeedbackFormModel>(
        config(withCrashReports), work_,
        [this](const FeedbackConfig&, FeedbackKind kind, const std::string& message,
               const std::optional<std::string>& contact,
               const std::vector<FeedbackAttachment>& attachments) {
          {
            // Held only while the report is recorded. answer_ must run after the lock is gone: it
            // may call sent(), which takes the same mutex and would deadlock, or it may block for
            // a while.
            std::lock_guard lock(mutex_);
            sent_.push_back({kind, message, contact, attachments});
          }
          return answer_();
        },
        [this](const std::string&) { return verdict_; });
  }

  // Lets every worker end and hands its result to the form.
  void settle() {
    // Waiting comes first: a result posted by a worker that is still busy would miss runPending
    // and leave the form sending or screening.
    work_.waitForWorkers();
    dispatcher_.runPending();
  }

  std::filesystem::path writeImage(const std::string& name, const std::string& bytes) {
    const auto file = home_ / name;
    writeFileAtomically(file, bytes);
    return file;
  }

  // Returns a copy taken under the lock, so the caller never looks at the list while a worker adds
  // to it.
  std::vector<FeedbackFormSentReport> sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }

  ManualDispatcher dispatcher_;
  // Guards sent_, which the sender fills on a worker. Tests clear sent_ without it, but only after
  // settle, when no worker is left.
  std::mutex mutex_;
  std::vector<FeedbackFormSentReport> sent_;
  // Runs on the worker once the report is recorded. Throwing from it plays a failed send.
  std::function<FeedbackSubmitResult()> answer_ = [] { return FeedbackSubmitResult{"FB-1", {}}; };
  ScreenResult verdict_ = ScreenResult::allowed;
  // Tells a report that was never asked for from one that was asked for but not found.
  std::atomic<int> crashReportsAsked_ = 0;
  std::optional<FeedbackAttachment> crashReport_ = FeedbackAttachment{
      "crash bytes", "application/octet-stream", AttachmentKind::crash, "Varno-2026-12-15.crash"};
  // Last, so its workers end before what they use.
  BackgroundWork work_{dispatcher_};
};

TEST_F(FeedbackFormModelTest, ANewFormStartsAsABugWithDiagnosticsAndSubmitOff) {
  const auto form = makeForm();
  EXPECT_EQ(form->kind(), FeedbackKind::bug);
  EXPECT_EQ(form->message(), "");
  EXPECT_TRUE(form->includeDiagnostics());
  EXPECT_FALSE(form->showsCrashOption());
  EXPECT_EQ(form->privacyNote(),
            "On send: your message and an anonymous device id, plus app & Linux version. "
            "Nothing else.");
  EXPECT_FALSE(form->canSubmit());
  EXPECT_EQ(form->submitButtonTitle(), "Submit");
  EXPECT_TRUE(form->submitIsDefault());
  EXPECT_EQ(form->phase(), Phase::idle);

  // With a provider the option appears but starts unticked, so a crash report goes along only by
  // choice.
  const auto withReports = makeForm(true);
  EXPECT_TRUE(withReports->showsCrashOption());
  EXPECT_FALSE(withReports->attachCrash());
}

TEST_F(FeedbackFormModelTest, OnlyAVisibleCharacterEnablesSubmit) {
  // The no-break space counts as blank like the ASCII ones, while the single x after a line break
  // is enough.
  const struct {
    const char* message;
    bool enabled;
  } cases[] = {{"", false}, {"  \n\t \r\n", false}, {"\n x", true}, {"\u00a0", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const auto form = makeForm();
    form->setMessage(c.message);
    EXPECT_EQ(form->canSubmit(), c.enabled);
    // Called even where canSubmit is false: the form itself must drop the report and not rely on a
    // disabled button.
    form->submit();
    settle();
    EXPECT_EQ(sent().empty(), !c.enabled);
    // The list belongs to the fixture and not to the form, so without this the next blank case
    // would find the previous report.
    sent_.clear();
  }
}

TEST_F(FeedbackFormModelTest, ThePrivacyNoteNamesWhatASubmissionWouldSend) {
  const auto image = writeImage("shot.png", "png bytes");
  // The parts come in a fixed order: versions, email, crash report, image. A contact of " \n "
  // adds no email, and a ticked crash box adds nothing when the kind is feedback.
  const struct {
    const char* name;
    bool diagnostics;
    const char* contact;
    bool crash;
    FeedbackKind kind;
    bool attachImage;
    const char* note;
  } cases[] = {
      {"nothing", false, "", false, FeedbackKind::bug, false,
       "On send: your message and an anonymous device id. Nothing else."},
      {"blank contact", false, " \n ", false, FeedbackKind::bug, false,
       "On send: your message and an anonymous device id. Nothing else."},
      {"all four", true, "me@example.org", true, FeedbackKind::bug, true,
       "On send: your message and an anonymous device id, plus app & Linux version, your "
       "email, a crash report (can contain file paths), the attached image. Nothing else."},
      {"crash for feedback", false, "", true, FeedbackKind::feedback, false,
       "On send: your message and an anonymous device id. Nothing else."},
      {"versions and email", true, " me ", false, FeedbackKind::bug, false,
       "On send: your message and an anonymous device id, plus app & Linux version, your "
       "email. Nothing else."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto form = makeForm(true);
    form->setIncludeDiagnostics(c.diagnostics);
    form->setContact(c.contact);
    // The box is ticked while the form is still a bug report, so in the feedback case the later
    // change of kind has to take the crash report out of the note.
    form->setAttachCrash(c.crash);
    form->setKind(c.kind);
    if (c.attachImage) {
      form->handlePick(image);
      // The image counts as attached only once its screening result has been delivered, so the
      // note is read after this.
      settle();
    }
    EXPECT_EQ(form->privacyNote(), c.note);
  }
}

TEST_F(FeedbackFormModelTest, ContentTypesFollowTheExtensionInAnyCase) {
  // Only the extension of the last path component counts. "png" has none and "/tmp/dir.png/x" has
  // one only in its folder, so both fall back to the general type, as the unlisted gif does.
  const std::pair<const char*, const char*> cases[] = {
      {"shot.PNG", "image/png"},           {"a.webp", "image/webp"},
      {"photo.JPG", "image/jpeg"},         {"photo.jpeg", "image/jpeg"},
      {"IMG_0001.HEIC", "image/heic"},     {"a.gif", "application/octet-stream"},
      {"png", "application/octet-stream"}, {"/tmp/dir.png/x", "application/octet-stream"},
  };
  for (const auto& [name, type] : cases) {
    EXPECT_EQ(FeedbackFormModel::contentType(name), type) << name;
  }
}

TEST_F(FeedbackFormModelTest, TheTextSentCarriesTheDiagnosticsAndTheContactIsTrimmed) {
  // The message is never trimmed. With diagnostics, "Slow  \n" is followed by two line breaks, the
  // dash and the version line, which makes three breaks before the dash. The contact loses its
  // outer blanks, a blank one is sent as none, and its form as an address is not checked.
  const struct {
    const char* name;
    const char* message;
    bool diagnostics;
    const char* contact;
    std::string sentMessage;
    std::optional<std::string> sentContact;
  } cases[] = {
      {"diagnostics", "Crashes on launch", true, "",
       "Crashes on launch\n\n\u2014\nApp 1.4.2 / "
       "Linux 6.1.0",
       std::nullopt},
      {"trailing blanks stay", "Slow  \n", true, " me@example.org\n",
       "Slow  \n\n\n\u2014\nApp "
       "1.4.2 / Linux 6.1.0",
       "me@example.org"},
      {"no diagnostics", "  as typed \n", false, " \t\n ", "  as typed \n", std::nullopt},
      {"unchecked contact", "x", false, "not an address", "x", "not an address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto form = makeForm();
    form->setMessage(c.message);
    form->setIncludeDiagnostics(c.diagnostics);
    form->setContact(c.contact);
    form->submit();
    settle();
    // An ASSERT, since the lines below index the list and must not run when it is empty.
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].message, c.sentMessage);
    EXPECT_EQ(sent()[0].contact, c.sentContact);
    sent_.clear();
  }
}

TEST_F(FeedbackFormModelTest, ACrashReportTravelsOnlyWithABugAfterTheImage) {
  const auto image = writeImage("shot.png", "png bytes");
  const auto form = makeForm(true);
  form->setMessage("Crashes");
  form->handlePick(image);
  settle();
  form->setAttachCrash(true);

  // The crash box stays ticked here. The kind alone must hide the option and keep the report out,
  // without even asking the provider, hence the count of 0 below.
  form->setKind(FeedbackKind::feedback);
  EXPECT_FALSE(form->showsCrashOption());
  form->submit();
  settle();
  ASSERT_EQ(sent().size(), 1u);
  ASSERT_EQ(sent()[0].attachments.size(), 1u);
  EXPECT_EQ(sent()[0].attachments[0].kind, AttachmentKind::image);
  EXPECT_EQ(crashReportsAsked_, 0);

  // Back to a bug: the box is still ticked, and the report follows the image.
  form->setKind(FeedbackKind::bug);
  EXPECT_TRUE(form->showsCrashOption());
  EXPECT_TRUE(form->attachCrash());
  form->submit();
  settle();
  ASSERT_EQ(sent().size(), 2u);
  ASSERT_EQ(sent()[1].attachments.size(), 2u);
  EXPECT_EQ(sent()[1].attachments[0].kind, AttachmentKind::image);
  EXPECT_EQ(sent()[1].attachments[1], *crashReport_);
  // Ticking the box did not ask the provider, or the count would have risen before the feedback
  // report was sent.
  EXPECT_EQ(crashReportsAsked_, 1);

  // No report to find: sent without one, and nothing says it failed.
  crashReport_.reset();
  // The provider is asked anew, so the report found for the previous submission is not sent again.
  // The form is in its success phase here and still takes a submit.
  form->submit();
  settle();
  ASSERT_EQ(sent().size(), 3u);
  EXPECT_EQ(sent()[2].attachments.size(), 1u);
  EXPECT_EQ(form->phase(), Phase::success);
  EXPECT_FALSE(form->hadAttachmentFailures());
}

TEST_F(FeedbackFormModelTest, EveryFailureShowsItsTextWithRetryAndKeepsTheInput) {
  // Expected for 500 and 503, with or without a code: the service may have stored the report
  // before it failed, so the text warns against a blind second try.
  const char* const unsure =
      "Your report may have been sent \u2014 we couldn't get confirmation. Please check before "
      "sending it again.";
  const char* const wrong = "Something went wrong. Please try again.";
  // Errors with a text of their own get it, and the others share the general one. An exception
  // that is no FeedbackError, here the runtime_error, is shown as a network error and its own
  // message stays hidden.
  const struct {
    const char* name;
    std::function<void()> fail;
    const char* text;
  } cases[] = {
      {"503", [] { throw FeedbackError::server(503); }, unsure},
      {"500 with a code", [] { throw FeedbackError::server(500, "boom"); }, unsure},
      {"404", [] { throw FeedbackError::server(404); }, wrong},
      {"429 without a code", [] { throw FeedbackError::server(429); }, wrong},
      {"network", [] { throw FeedbackError::network("refused"); },
       "Network error. Check your connection."},
      {"rate limited", [] { throw FeedbackError::of(ErrorKind::rateLimited); },
       "You've sent too many reports recently. Try again later."},
      {"bad token", [] { throw FeedbackError::of(ErrorKind::badToken); },
       "Couldn't verify your app. Please update or restart."},
      {"bad message", [] { throw FeedbackError::of(ErrorKind::badMessage); },
       "Please enter a message."},
      {"no identity", [] { throw FeedbackError::of(ErrorKind::missingIdentity); }, wrong},
      {"no machine id", [] { throw FeedbackError::of(ErrorKind::missingMachineId); }, wrong},
      {"decoding", [] { throw FeedbackError::of(ErrorKind::decoding); }, wrong},
      {"another error", [] { throw std::runtime_error("disk on fire"); },
       "Network error. Check your connection."},
  };
  const auto image = writeImage("shot.png", "png bytes");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Holds c by reference, so the worker has to end within this turn of the loop, which the
    // settle after submit ensures. Each fail throws; the empty result is there for the return
    // type.
    answer_ = [&c]() -> FeedbackSubmitResult {
      c.fail();
      return {};
    };
    const auto form = makeForm(true);
    form->setMessage("It broke");
    form->setContact("me@example.org");
    form->setKind(FeedbackKind::bug);
    form->setAttachCrash(true);
    form->handlePick(image);
    settle();
    form->submit();
    // Not a race: even if the worker has already thrown, its result waits in the dispatcher, so
    // the form stays in the sending phase until settle.
    EXPECT_EQ(form->phase(), Phase::sending);
    EXPECT_FALSE(form->canSubmit());
    EXPECT_FALSE(form->inputsEnabled());
    settle();

    EXPECT_EQ(form->phase(), Phase::error);
    EXPECT_EQ(form->errorText(), c.text);
    EXPECT_EQ(form->submitButtonTitle(), "Retry");
    EXPECT_FALSE(form->submitIsDefault());
    EXPECT_TRUE(form->canSubmit());
    EXPECT_EQ(form->message(), "It broke");
    EXPECT_EQ(form->contact(), "me@example.org");
    EXPECT_TRUE(form->attachCrash());
    EXPECT_TRUE(form->attachedImage().has_value());
  }
}

TEST_F(FeedbackFormModelTest, RetrySendsTheSameReportAgainAndSuccessShowsTheTicket) {
  const auto image = writeImage("shot.png", "png bytes");
  // A plain int is enough, because the two sends never overlap: a settle lies between them.
  int calls = 0;
  answer_ = [&calls]() -> FeedbackSubmitResult {
    if (++calls == 1) throw FeedbackError::network("down");
    return {"FB-2041", {}};
  };
  const auto form = makeForm();
  form->setMessage("Again");
  form->handlePick(image);
  settle();
  form->submit();
  settle();
  ASSERT_EQ(form->phase(), Phase::error);
  form->submit();
  settle();
  ASSERT_EQ(sent().size(), 2u);
  // Compared with the first report and not with literals, so the retry must repeat the attached
  // image as well as the text.
  EXPECT_EQ(sent()[1].message, sent()[0].message);
  EXPECT_EQ(sent()[1].attachments, sent()[0].attachments);
  EXPECT_EQ(form->phase(), Phase::success);
  EXPECT_EQ(form->ticketLine(), "Ticket FB-2041");
  EXPECT_FALSE(form->hadAttachmentFailures());
  // The text of the first failure must not outlive the success.
  EXPECT_EQ(form->errorText(), std::nullopt);
}

TEST_F(FeedbackFormModelTest, AReplyWithoutATicketStillThanksAndNamesLostAttachments) {
  const auto image = writeImage("shot.png", "png bytes");
  // Hands back the attachments just recorded, as if each upload had failed. The call to sent()
  // works only because the sender has released the mutex by then.
  answer_ = [this]() -> FeedbackSubmitResult { return {std::nullopt, sent().back().attachments}; };
  const auto form = makeForm();
  form->setMessage("No ticket");
  form->handlePick(image);
  settle();
  form->submit();
  settle();
  // The report itself arrived, so lost attachments are flagged beside the success and do not turn
  // it into an error.
  EXPECT_EQ(form->phase(), Phase::success);
  EXPECT_EQ(form->ticketLine(), std::nullopt);
  EXPECT_TRUE(form->hadAttachmentFailures());
}

TEST_F(FeedbackFormModelTest, APickedImageIsScreenedThenAttachedAsReadOrRefused) {
  // The length 8 keeps the NUL: \x89, P, N, G, NUL, r, a, w. The equality check below would notice
  // a read that stopped there.
  const auto first = writeImage("shot.PNG", std::string("\x89PNG\0raw", 8));
  const auto second = writeImage("b.webp", "webp bytes");
  const auto form = makeForm();

  // Set before the pick, because the screener reads verdict_ on a worker as soon as one starts.
  verdict_ = ScreenResult::blockedSensitive;
  form->handlePick(first);
  // The verdict reaches the form only with settle. Until then the form reports screening and
  // offers no further attachment.
  EXPECT_TRUE(form->screening());
  EXPECT_FALSE(form->canAttachImage());
  settle();
  EXPECT_FALSE(form->screening());
  EXPECT_TRUE(form->sensitiveBlocked());
  EXPECT_EQ(form->attachedImage(), std::nullopt);

  // Another file first clears the notice, then is attached byte for byte.
  verdict_ = ScreenResult::allowed;
  form->handlePick(first);
  EXPECT_FALSE(form->sensitiveBlocked());
  settle();
  EXPECT_EQ(form->attachedImage(), (FeedbackAttachment{std::string("\x89PNG\0raw", 8), "image/png",
                                                       AttachmentKind::image, "shot.PNG"}));

  // Picked while the first image is still attached: the new one takes its place, as the form holds
  // a single image.
  form->handlePick(second);
  settle();
  ASSERT_TRUE(form->attachedImage().has_value());
  EXPECT_EQ(form->attachedImage()->filename, "b.webp");
  EXPECT_EQ(form->attachedImage()->contentType, "image/webp");

  form->removeImage();
  EXPECT_EQ(form->attachedImage(), std::nullopt);
}

TEST_F(FeedbackFormModelTest, AFakeAnalysersBlockShowsTheNotice) {
  // The system's screener over an analyser that finds the image sensitive.
  class FeedbackFormSensitiveAnalyzer final : public SensitivityAnalyzer {
   public:
    Policy policy() const override { return Policy::enabled; }
    // Ignores the bytes, so the result depends only on how the screener passes on a sensitive
    // verdict and how the form shows it.
    Verdict analyzeFirstImage(std::string_view) override { return Verdict::sensitive; }
  };
  const SensitiveContentScreener screener(
      [] { return std::make_unique<FeedbackFormSensitiveAnalyzer>(); });
  // Built without makeForm, whose screener has a fixed verdict. The lambda holds its own copy of
  // the screener. Nothing is submitted, so clientSend sends no request.
  FeedbackFormModel form(config(), work_, FeedbackFormModel::clientSend(),
                         [screener](const std::string& bytes) { return screener.screen(bytes); });
  form.handlePick(writeImage("a.png", "png"));
  settle();
  EXPECT_TRUE(form.sensitiveBlocked());
  EXPECT_EQ(form.attachedImage(), std::nullopt);
  EXPECT_EQ(FeedbackFormModel::blockedText, "This image looks sensitive and wasn't attached.");
}

TEST_F(FeedbackFormModelTest, AFileThatCannotBeReadOrNoChoiceChangesNothing) {
  const auto form = makeForm();
  int changes = 0;
  // Counts every change the form announces. Zero at the end means that a useless pick does not
  // even make the screening state flicker.
  form->addObserver([&changes] { ++changes; });
  form->handlePick(std::nullopt);
  form->handlePick(home_ / "missing.png");
  // The path exists and has an image's extension, but it is a folder and has no bytes to read.
  std::filesystem::create_directory(home_ / "folder.png");
  form->handlePick(home_ / "folder.png");
  EXPECT_EQ(changes, 0);
  EXPECT_FALSE(form->screening());
}

TEST_F(FeedbackFormModelTest, AReportSentWhileAnImageIsScreenedGoesWithoutIt) {
  const auto form = makeForm();
  form->setMessage("Quick");
  form->handlePick(writeImage("late.png", "png"));
  EXPECT_TRUE(form->canSubmit());
  // No settle since the pick: even a finished screening still waits in the dispatcher, so no image
  // is attached when the report is put together.
  form->submit();
  settle();
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_TRUE(sent()[0].attachments.empty());
}

TEST_F(FeedbackFormModelTest, AFormClosedWhileSendingLetsTheReportFinish) {
  // Holds the sender inside answer_ until the test opens it, so the form is certainly destroyed
  // before the send can finish.
  std::mutex gate;
  std::condition_variable opened;
  bool open = false;
  answer_ = [&]() -> FeedbackSubmitResult {
    std::unique_lock lock(gate);
    opened.wait(lock, [&] { return open; });
    return {"FB-9", {}};
  };
  auto form = makeForm();
  form->setMessage("Bye");
  form->submit();
  // From here on neither the worker nor the result it posts may touch the form.
  form.reset();
  {
    // Changed under the lock, so the worker cannot find open false and then miss the notification
    // before it starts to wait.
    std::lock_guard lock(gate);
    open = true;
  }
  opened.notify_all();
  // Runs the posted result with no form left to take it. It also has to end the worker before the
  // test returns, because answer_ refers to the local gate, opened and open.
  settle();
  EXPECT_EQ(sent().size(), 1u);
}

// The texts of real replies, through the application's client.
class FeedbackFormServiceTest : public FeedbackServiceTest {
 protected:
  // Declared before work_ and so destroyed after it, since work_ refers to the dispatcher.
  ManualDispatcher dispatcher_;
  BackgroundWork work_{dispatcher_};
};

TEST_F(FeedbackFormServiceTest, TheServicesRepliesShowTheirTexts) {
  // Replies that differ in one part only: 429 has its own text just with the rate_limited code,
  // and bad_token just with status 401. A 404 body that is not JSON still gives the general text.
  const struct {
    LoopbackServer::Reply reply;
    const char* text;
  } cases[] = {
      {{503, "{}"},
       "Your report may have been sent \u2014 we couldn't get confirmation. Please check before "
       "sending it again."},
      {{404, "not json"}, "Something went wrong. Please try again."},
      {{429, "{}"}, "Something went wrong. Please try again."},
      {{429, R"({"error":"rate_limited"})"},
       "You've sent too many reports recently. Try again later."},
      {{401, R"({"error":"bad_token"})"}, "Couldn't verify your app. Please update or restart."},
      {{400, R"({"error":"bad_token"})"}, "Something went wrong. Please try again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply.status);
    answer("/api/ticket", {c.reply});
    FeedbackFormModel form(
        config(), work_,
        [this](const FeedbackConfig& config, FeedbackKind kind, const std::string& message,
               const std::optional<std::string>& contact,
               const std::vector<FeedbackAttachment>& attachments) {
          // Uses the real client over the fixture's http_, so status, error kind and shown text
          // are checked as one chain.
          return FeedbackClient(config, http_).submit(kind, message, contact, attachments);
        },
        [](const std::string&) { return ScreenResult::allowed; });
    form.setMessage("Hello");
    form.submit();
    // The same two steps as settle in the other fixture, in the same order: end the workers, then
    // deliver their results.
    work_.waitForWorkers();
    dispatcher_.runPending();
    EXPECT_EQ(form.phase(), Phase::error);
    EXPECT_EQ(form.errorText(), c.text);
  }
}

TEST(FeedbackServices, WithoutAServiceTheEntriesAreOffAndNoFormIsMade) {
  ManualDispatcher dispatcher;
  InMemoryUserDefaults defaults;
  Endpoints none;
  // A default Endpoints names no feedback service, so the entry is off with a reason to show and
  // makeForm gives null.
  const auto off = FeedbackServices::application(defaults, dispatcher, none);
  EXPECT_EQ(off->entry(),
            (FeedbackServices::Entry{false, "No feedback service is configured in this build."}));
  EXPECT_EQ(off->makeForm(), nullptr);
  // Without a service no machine id may be created: asking for the entry and a form leaves the
  // defaults untouched.
  EXPECT_EQ(defaults.string("FeedbackMachineID"), std::nullopt);

  Endpoints configured;
  configured.feedbackBaseURL = "http://127.0.0.1:9/feedback";
  const auto on = FeedbackServices::application(defaults, dispatcher, configured);
  EXPECT_EQ(on->entry(), (FeedbackServices::Entry{true, ""}));
  const auto first = on->makeForm();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->config().baseURL, "http://127.0.0.1:9/feedback");
  // Each opening starts afresh.
  first->setMessage("typed");
  // A second form is made while the first still holds its text, which shows that the two share no
  // input.
  EXPECT_EQ(on->makeForm()->message(), "");
}

}  // namespace
}  // namespace varno::testing
