/*
 * Holds the state of a feedback form and runs its two slow jobs, screening a picked image and
 * sending the report, on workers. Each job returns an outcome, which a callback writes into the
 * model before it notifies the observers. phase_ and screening_ act as gates: submit and
 * handlePick set them before their job begins, and canSubmit and canAttachImage read them to
 * refuse a second start. A picked image reaches attachedImage_ only through the screening
 * callback, and submit takes it from there.
 */
#include "ViewModels/Feedback/FeedbackFormModel.hpp"

#include <utility>

#include "Managers/Feedback/FeedbackClient.hpp"
#include "Managers/Support/BackgroundWork.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno {
namespace {

// What a send's worker hands back: the result, or the failure to show.
struct FeedbackSendOutcome {
  // The worker sets exactly one of the two, and the callback tests only result to choose between
  // success and error.
  std::optional<FeedbackSubmitResult> result;
  std::optional<FeedbackError> error;
};

bool isBlank(std::string_view text) { return trimWhitespaceAndNewlines(text).empty(); }

}  // namespace

FeedbackFormModel::Send FeedbackFormModel::clientSend() {
  // Captures nothing and builds a client from the configuration passed in for each send, so it can
  // run on a worker without the model.
  return [](const FeedbackConfig& config, FeedbackKind kind, const std::string& message,
            const std::optional<std::string>& contact,
            const std::vector<FeedbackAttachment>& attachments) {
    return FeedbackClient(config).submit(kind, message, contact, attachments);
  };
}

FeedbackFormModel::Screen FeedbackFormModel::systemScreen() {
  return [](const std::string& imageData) { return SensitiveContentScreener().screen(imageData); };
}

// The work object is kept by reference and must outlive the form. self_ is a shared cell holding
// this model's address; callbacks keep only a weak pointer to the cell, so they do not extend the
// form's life.
FeedbackFormModel::FeedbackFormModel(FeedbackConfig config, BackgroundWork& work, Send send,
                                     Screen screen)
    : config_(std::move(config)),
      work_(work),
      send_(std::move(send)),
      screen_(std::move(screen)),
      self_(std::make_shared<FeedbackFormModel*>(this)) {}

// A callback that arrives later finds the cell gone or null and returns before it touches a
// member.
FeedbackFormModel::~FeedbackFormModel() { *self_ = nullptr; }

void FeedbackFormModel::setKind(FeedbackKind kind) {
  // An unchanged value notifies nobody, so an observer that writes the shown value back does not
  // set off another round. The other setters follow the same rule.
  if (kind_ == kind) return;
  kind_ = kind;
  changed();
}

void FeedbackFormModel::setMessage(std::string message) {
  if (message_ == message) return;
  message_ = std::move(message);
  changed();
}

void FeedbackFormModel::setContact(std::string contact) {
  if (contact_ == contact) return;
  contact_ = std::move(contact);
  changed();
}

void FeedbackFormModel::setIncludeDiagnostics(bool on) {
  if (includeDiagnostics_ == on) return;
  includeDiagnostics_ = on;
  changed();
}

void FeedbackFormModel::setAttachCrash(bool on) {
  if (attachCrash_ == on) return;
  attachCrash_ = on;
  changed();
}

// The success and error phases pass too, which is what lets Retry go through submit again.
bool FeedbackFormModel::canSubmit() const { return phase_ != Phase::sending && !isBlank(message_); }

bool FeedbackFormModel::showsCrashOption() const {
  return kind_ == FeedbackKind::bug && static_cast<bool>(config_.crashReportProvider);
}

std::string_view FeedbackFormModel::submitButtonTitle() const {
  return phase_ == Phase::error ? retryTitle : submitTitle;
}

std::string FeedbackFormModel::privacyNote() const {
  // Collects the optional parts in a fixed order. With diagnostics on and a contact typed, the
  // note ends "plus app & Linux version, your email. Nothing else." The crash item needs a bug as
  // well as the tick, the same condition submit uses.
  std::vector<std::string_view> items;
  if (includeDiagnostics_) items.push_back("app & Linux version");
  if (!isBlank(contact_)) items.push_back("your email");
  if (attachCrash_ && kind_ == FeedbackKind::bug) {
    items.push_back("a crash report (can contain file paths)");
  }
  if (attachedImage_) items.push_back("the attached image");
  if (items.empty()) return "On send: your message and an anonymous device id. Nothing else.";
  std::string note = "On send: your message and an anonymous device id, plus ";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) note += ", ";
    note += items[i];
  }
  return note + ". Nothing else.";
}

std::optional<std::string> FeedbackFormModel::errorText() const {
  if (phase_ != Phase::error || !error_) return std::nullopt;
  return std::string(errorText(*error_));
}

std::optional<std::string> FeedbackFormModel::ticketLine() const {
  // ticketId_ is not cleared when a new send starts, so the phase decides whether it may be shown.
  if (phase_ != Phase::success || !ticketId_) return std::nullopt;
  return "Ticket " + *ticketId_;
}

std::string FeedbackFormModel::textToSend() const {
  // With message "Hi", app 1.2 and Linux 6.8, the result is "Hi", an empty line, a line with the
  // dash, then "App 1.2 / Linux 6.8".
  if (!includeDiagnostics_) return message_;
  // Not trimmed here: the client trims the whole text, so trailing blanks of the message stay
  // before the diagnostics.
  return message_ + "\n\n\u2014\nApp " + config_.appVersion + " / Linux " + config_.osVersion;
}

std::optional<std::string> FeedbackFormModel::contactToSend() const {
  // The trimmed view points into contact_, so a string of its own is made for the caller.
  const std::string_view trimmed = trimWhitespaceAndNewlines(contact_);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

void FeedbackFormModel::submit() {
  if (!canSubmit()) return;
  const bool wantsCrash = kind_ == FeedbackKind::bug && attachCrash_;
  // Set before the job is queued and before observers run, so a second submit made from either is
  // refused by canSubmit.
  phase_ = Phase::sending;
  changed();
  // The job gets copies of everything it sends, so edits made meanwhile do not change the report
  // and the worker never reads the model.
  work_.run(
      [config = config_, send = send_, kind = kind_, text = textToSend(), contact = contactToSend(),
       image = attachedImage_, wantsCrash]() {
        FeedbackSendOutcome outcome;
        try {
          std::vector<FeedbackAttachment> attachments;
          if (image) attachments.push_back(*image);
          // The provider is called here, on the worker, and may return nothing; the report then
          // goes without a crash file. If it throws, send is not reached and the form shows an
          // error.
          if (wantsCrash && config.crashReportProvider) {
            if (auto report = config.crashReportProvider()) attachments.push_back(*report);
          }
          outcome.result = send(config, kind, text, contact, attachments);
        } catch (const FeedbackError& error) {
          // Kept as it is so that errorText can tell the kinds apart; the handlers below turn
          // anything else into the network kind.
          outcome.error = error;
        } catch (const std::exception& error) {
          outcome.error = FeedbackError::network(error.what());
        } catch (...) {
          outcome.error = FeedbackError::network("unknown error");
        }
        return outcome;
      },
      [alive = std::weak_ptr<FeedbackFormModel*>(self_)](FeedbackSendOutcome outcome) {
        const auto self = alive.lock();
        if (!self || !*self) return;  // the form closed: the report went, its result shows nowhere
        FeedbackFormModel& model = **self;
        // Either branch leaves sending, which enables the inputs again. The message, contact and
        // image are kept, so a retry can send them once more.
        if (outcome.result) {
          model.phase_ = Phase::success;
          model.error_.reset();
          model.ticketId_ = outcome.result->ticketId;
          model.hadAttachmentFailures_ = !outcome.result->failedAttachments.empty();
        } else {
          model.phase_ = Phase::error;
          model.error_ = std::move(outcome.error);
        }
        model.changed();
      });
}

void FeedbackFormModel::handlePick(const std::optional<std::filesystem::path>& file) {
  // canAttachImage is false during a screening, so there is one verdict at a time to wait for.
  if (!file || file->empty() || !canAttachImage()) return;
  std::string data;
  try {
    // A regular file of bounded size, opened without blocking: a FIFO named like an image
    // cannot hang the form.
    data = readFile(*file);
  } catch (const std::exception&) {
    return;
  }
  FeedbackAttachment image{std::move(data), contentType(*file), AttachmentKind::image,
                           file->filename().string()};
  // Drops the notice of an earlier refusal; an image attached earlier stays until the new verdict.
  sensitiveBlocked_ = false;
  screening_ = true;
  changed();
  work_.run(
      [screen = screen_, bytes = image.data]() {
        try {
          return screen(bytes);
        } catch (...) {
          // The screener never fails; a stand-in that does lets the image through, as it would.
          return ScreenResult::allowed;
        }
      },
      [alive = std::weak_ptr<FeedbackFormModel*>(self_),
       image = std::move(image)](ScreenResult verdict) mutable {
        const auto self = alive.lock();
        if (!self || !*self) return;
        FeedbackFormModel& model = **self;
        model.screening_ = false;
        // A refusal raises the notice and leaves an earlier image attached; any other verdict
        // replaces that image with the new one.
        if (verdict == ScreenResult::blockedSensitive) {
          model.sensitiveBlocked_ = true;
        } else {
          model.attachedImage_ = std::move(image);
        }
        model.changed();
      });
}

void FeedbackFormModel::removeImage() {
  // Nothing is removed while sending. Otherwise this clears the image, the refusal notice or both,
  // and notifies only if there was something to clear.
  if (phase_ == Phase::sending || (!attachedImage_ && !sensitiveBlocked_)) return;
  attachedImage_.reset();
  sensitiveBlocked_ = false;
  changed();
}

std::string FeedbackFormModel::contentType(const std::filesystem::path& file) {
  // Only the last extension counts, with its dot: "scan.old.JPG" gives ".JPG", then ".jpg" and
  // "image/jpeg". Just the letters A to Z are lowered, whatever the locale.
  std::string extension = file.extension().string();
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (extension == ".png") return "image/png";
  if (extension == ".jpg" || extension == ".jpeg" || extension == ".jpe") return "image/jpeg";
  if (extension == ".heic") return "image/heic";
  if (extension == ".webp") return "image/webp";
  return "application/octet-stream";
}

std::string_view FeedbackFormModel::errorText(const FeedbackError& error) {
  using Kind = FeedbackError::Kind;
  switch (error.kind()) {
    case Kind::server:
      // A status of 500 or more leaves open whether the report was stored, so 503 asks the user to
      // check first, while 404 gets the plain retry text.
      return error.status() >= 500 ? "Your report may have been sent — we couldn't get "
                                     "confirmation. Please check before sending it again."
                                   : "Something went wrong. Please try again.";
    case Kind::network:
      return "Network error. Check your connection.";
    case Kind::rateLimited:
      return "You've sent too many reports recently. Try again later.";
    case Kind::badToken:
      return "Couldn't verify your app. Please update or restart.";
    case Kind::badMessage:
      return "Please enter a message.";
    // These kinds share the general text after the switch. Without a default label, a compiler
    // that checks enum switches can point out a newly added kind.
    case Kind::missingIdentity:
    case Kind::missingMachineId:
    case Kind::decoding:
      break;
  }
  return "Something went wrong. Please try again.";
}

}  // namespace varno
