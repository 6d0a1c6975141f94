#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Managers/Feedback/FeedbackAttachment.hpp"
#include "Managers/Feedback/FeedbackConfig.hpp"
#include "Managers/Feedback/FeedbackError.hpp"
#include "Managers/Feedback/FeedbackKind.hpp"
#include "Managers/Feedback/FeedbackSubmitResult.hpp"
#include "Managers/Feedback/SensitiveContentScreener.hpp"
#include "Managers/Support/ObserverList.hpp"

namespace varno {

class BackgroundWork;

// The "Send Feedback" form: a bug or feedback, a message, an optional e-mail address, the
// versions, one screened image and, for a bug, the newest crash report; then one ticket on the
// feedback service and a confirmation. One model per presentation, made from a fresh
// configuration; nothing survives the form. Main thread only: the screening and the send run on
// workers and come back through the dispatcher; a form that went away before they end lets them
// finish and shows their result nowhere.
class FeedbackFormModel {
 public:
  enum class Phase { idle, sending, success, error };

  // Sends one report: a ticket, then its attachments (FeedbackClient::submit). Blocking, on a
  // worker; throws FeedbackError or any other error.
  using Send = std::function<FeedbackSubmitResult(
      const FeedbackConfig& config, FeedbackKind kind, const std::string& message,
      const std::optional<std::string>& contact, const std::vector<FeedbackAttachment>&)>;
  // Screens a picked image's bytes (SensitiveContentScreener::screen). Blocking, on a worker.
  using Screen = std::function<ScreenResult(const std::string& imageData)>;

  // The application's feedback client and screener.
  static Send clientSend();
  static Screen systemScreen();

  static constexpr int width = 420;
  static constexpr std::string_view title = "Send Feedback";
  static constexpr std::string_view bugTitle = "Bug";
  static constexpr std::string_view feedbackTitle = "Feedback";
  static constexpr std::string_view diagnosticsTitle = "Include diagnostics (app + Linux version)";
  static constexpr std::string_view crashTitle = "Attach my latest crash report";
  static constexpr std::string_view contactPlaceholder = "Email (optional)";
  static constexpr std::string_view attachTitle = "Attach image";
  static constexpr std::string_view attachSymbol = "paperclip";
  static constexpr std::string_view removeImageSymbol = "xmark.circle.fill";
  static constexpr std::string_view removeImageHelp = "Remove image";
  static constexpr std::string_view blockedText = "This image looks sensitive and wasn't attached.";
  static constexpr std::string_view blockedSymbol = "eye.slash.fill";
  static constexpr std::string_view errorSymbol = "exclamationmark.triangle.fill";
  static constexpr std::string_view cancelTitle = "Cancel";
  static constexpr std::string_view submitTitle = "Submit";
  static constexpr std::string_view retryTitle = "Retry";
  static constexpr std::string_view successSymbol = "checkmark.circle.fill";
  static constexpr std::string_view successTitle = "Thanks for your report";
  static constexpr std::string_view attachmentFailuresText =
      "Some attachments couldn't be uploaded.";
  static constexpr std::string_view doneTitle = "Done";
  static constexpr int thumbnailSize = 56;
  // What the file chooser offers: PNG, JPEG, HEIC and WebP, by extension.
  static constexpr std::string_view imageFilter = "Images (*.png *.jpg *.jpeg *.jpe *.heic *.webp)";

  FeedbackFormModel(FeedbackConfig config, BackgroundWork& work, Send send = clientSend(),
                    Screen screen = systemScreen());
  ~FeedbackFormModel();
  FeedbackFormModel(const FeedbackFormModel&) = delete;
  FeedbackFormModel& operator=(const FeedbackFormModel&) = delete;

  // Runs after every change of what the form shows.
  ObserverList::Token addObserver(ObserverList::Observer observer) {
    return observers_.add(std::move(observer));
  }
  void removeObserver(ObserverList::Token token) { observers_.remove(token); }

  const FeedbackConfig& config() const { return config_; }

  FeedbackKind kind() const { return kind_; }
  void setKind(FeedbackKind kind);
  const std::string& message() const { return message_; }
  void setMessage(std::string message);
  const std::string& contact() const { return contact_; }
  void setContact(std::string contact);
  bool includeDiagnostics() const { return includeDiagnostics_; }
  void setIncludeDiagnostics(bool on);
  // Kept while "Feedback" is chosen, honoured only for a bug.
  bool attachCrash() const { return attachCrash_; }
  void setAttachCrash(bool on);

  Phase phase() const { return phase_; }
  // The last failure, while the phase is error.
  const std::optional<FeedbackError>& error() const { return error_; }
  // The confirmation's ticket and whether an attachment did not arrive, once sent.
  const std::optional<std::string>& ticketId() const { return ticketId_; }
  bool hadAttachmentFailures() const { return hadAttachmentFailures_; }

  const std::optional<FeedbackAttachment>& attachedImage() const { return attachedImage_; }
  bool screening() const { return screening_; }
  bool sensitiveBlocked() const { return sensitiveBlocked_; }

  // Not while sending, and not before the message holds a visible character.
  bool canSubmit() const;
  // Every input but "Cancel" is off while sending.
  bool inputsEnabled() const { return phase_ != Phase::sending; }
  bool canAttachImage() const { return phase_ != Phase::sending && !screening_; }
  // The crash-report checkbox: for a bug, when the host can supply a report.
  bool showsCrashOption() const;
  // "Retry" after a failure, else "Submit"; only "Submit" answers Return.
  std::string_view submitButtonTitle() const;
  bool submitIsDefault() const { return phase_ != Phase::error; }
  // What a submission would send now, beyond the message and the device id.
  std::string privacyNote() const;
  // The error line while the phase is error.
  std::optional<std::string> errorText() const;
  // "Ticket <id>" when the service named the ticket.
  std::optional<std::string> ticketLine() const;

  // The text sent: the message as typed, then, with diagnostics, a blank line, an em dash and
  // "App <version> / Linux <version>".
  std::string textToSend() const;
  // The contact trimmed; none when nothing is left.
  std::optional<std::string> contactToSend() const;

  // Starts a submission ("Submit" and "Retry" alike) when canSubmit allows it.
  void submit();
  // The image the user chose in the file chooser; none when they cancelled. A file that cannot
  // be read changes nothing; otherwise it is screened on a worker and then attached, or refused
  // with the notice.
  void handlePick(const std::optional<std::filesystem::path>& file);
  void removeImage();

  // The MIME type for a file name, by its extension in any case: PNG, JPEG, HEIC and WebP, else
  // "application/octet-stream".
  static std::string contentType(const std::filesystem::path& file);
  // The text shown for a failure.
  static std::string_view errorText(const FeedbackError& error);

 private:
  void changed() { observers_.notify(); }

  FeedbackConfig config_;
  BackgroundWork& work_;
  Send send_;
  Screen screen_;
  ObserverList observers_;

  FeedbackKind kind_ = FeedbackKind::bug;
  std::string message_;
  std::string contact_;
  bool includeDiagnostics_ = true;
  bool attachCrash_ = false;
  Phase phase_ = Phase::idle;
  std::optional<FeedbackError> error_;
  std::optional<std::string> ticketId_;
  bool hadAttachmentFailures_ = false;
  std::optional<FeedbackAttachment> attachedImage_;
  bool screening_ = false;
  bool sensitiveBlocked_ = false;
  // Results of workers that outlive the form find it gone through this.
  std::shared_ptr<FeedbackFormModel*> self_;
};

}  // namespace varno
