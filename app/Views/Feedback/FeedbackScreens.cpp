/*
 * Adds five ready-made states of the feedback form to the screen catalog. Each callback opens the
 * form through the regular presenter, over services whose sending and screening answers are fixed
 * in advance, and where needed drives the form's model on to the state to show. The answers are
 * small lambdas copied into the callbacks, so nothing there refers to locals of the registering
 * function.
 */
#include "Views/Feedback/FeedbackScreens.hpp"

#include <QObject>
#include <memory>

#include "Managers/Feedback/FeedbackError.hpp"
#include "Managers/Feedback/FeedbackHost.hpp"
#include "QuorlMCPStore/Files/HomeFolder.hpp"
#include "Views/Feedback/FeedbackPresenter.hpp"
#include "Views/Feedback/FeedbackView.hpp"
#include "Views/Shell/AppWindow.hpp"
#include "Views/Shell/MainWindowView.hpp"
#include "Views/Shell/OverlayHost.hpp"
#include "Views/Shell/ScreenCatalog.hpp"

namespace varno {
namespace {

// The shot's stand-in services, kept as long as the window that shows the form.
class FeedbackShotServices final : public QObject {
 public:
  // Being a child of the window, the holder is deleted by Qt along with it, so the code that
  // creates it need not free it.
  FeedbackShotServices(AppWindow& window, FeedbackFormModel::Send send,
                       FeedbackFormModel::Screen screen)
      : QObject(&window),
        services_(window.context().dispatcher, true, &FeedbackShotServices::config, std::move(send),
                  std::move(screen)) {}

  FeedbackServices& services() { return services_; }

 private:
  // The versions of this build; no request ever reaches the address.
  static std::optional<FeedbackConfig> config() {
    FeedbackConfig config;
    config.baseURL = "http://127.0.0.1:9/feedback";
    config.appVersion = FeedbackHost::appVersion();
    config.osVersion = FeedbackHost::osVersionString();
    config.identityProvider = [] {
      return std::optional<FeedbackIdentity>(FeedbackIdentity{"shot", std::nullopt});
    };
    // An empty result keeps this machine's real crash reports out of the picture.
    config.crashReportProvider = [] { return std::optional<FeedbackAttachment>(); };
    return config;
  }

  FeedbackServices services_;
};

// Turns a plain answer into a send function that ignores the whole report. The answer may also
// throw, which is how the error screen makes a send fail.
FeedbackFormModel::Send feedbackShotAnswer(std::function<FeedbackSubmitResult()> answer) {
  return [answer = std::move(answer)](const FeedbackConfig&, FeedbackKind, const std::string&,
                                      const std::optional<std::string>&,
                                      const std::vector<FeedbackAttachment>&) { return answer(); };
}

FeedbackFormModel::Screen feedbackShotVerdict(ScreenResult verdict) {
  return [verdict](const std::string&) { return verdict; };
}

// The form as the account panel opens it, over the servers section; none if it did not open.
FeedbackFormModel* openFeedbackShot(AppWindow& window, FeedbackFormModel::Send send,
                                    FeedbackFormModel::Screen screen) {
  window.showMainContent();
  auto* holder = new FeedbackShotServices(window, std::move(send), std::move(screen));
  OverlayHost* overlay = window.overlayHost();
  // The null picker selects the presenter's desktop dialog; the screens never open it, as they
  // hand a path straight to `handlePick`.
  if (!overlay || !FeedbackPresenter::present(*overlay, holder->services(), nullptr)) {
    return nullptr;
  }
  // The model belongs to the view, so the returned pointer is good only while the sheet exists;
  // content of another type gives null.
  auto* view = dynamic_cast<FeedbackView*>(overlay->content());
  return view ? &view->model() : nullptr;
}

std::filesystem::path feedbackShotImage() {
  return homeFolder() / "Pictures" /
         "Screenshot from 2026-12-14 10-42-17 \u2013 router stopped answering after wiring "
         "Cursor.png";
}

constexpr const char* kFeedbackShotMessage =
    "After wiring Cursor the router stops answering search_tools until I restart the client.";

}  // namespace

void registerFeedbackScreens() {
  const auto sent = feedbackShotAnswer([] { return FeedbackSubmitResult{"FB-2041", {}}; });
  const auto allowed = feedbackShotVerdict(ScreenResult::allowed);
  ScreenCatalog::add("sheet.feedback", [sent, allowed](AppWindow& window) {
    openFeedbackShot(window, sent, allowed);
  });
  ScreenCatalog::add("sheet.feedback-image", [sent, allowed](AppWindow& window) {
    if (auto* form = openFeedbackShot(window, sent, allowed)) {
      form->setMessage(kFeedbackShotMessage);
      form->setContact("mira@example.org");
      form->handlePick(feedbackShotImage());
    }
  });
  // Differs from the image screen in the verdict, which refuses the same file.
  ScreenCatalog::add("sheet.feedback-blocked", [sent](AppWindow& window) {
    if (auto* form =
            openFeedbackShot(window, sent, feedbackShotVerdict(ScreenResult::blockedSensitive))) {
      form->setMessage(kFeedbackShotMessage);
      form->handlePick(feedbackShotImage());
    }
  });
  ScreenCatalog::add("sheet.feedback-error", [allowed](AppWindow& window) {
    // The return type is spelled out because a body that only throws would deduce `void`, which
    // does not fit a function returning `FeedbackSubmitResult`.
    const auto unsure =
        feedbackShotAnswer([]() -> FeedbackSubmitResult { throw FeedbackError::server(503); });
    if (auto* form = openFeedbackShot(window, unsure, allowed)) {
      form->setMessage(kFeedbackShotMessage);
      form->setAttachCrash(true);
      form->submit();
    }
  });
  ScreenCatalog::add("sheet.feedback-sent", [sent, allowed](AppWindow& window) {
    if (auto* form = openFeedbackShot(window, sent, allowed)) {
      form->setMessage(kFeedbackShotMessage);
      form->submit();
    }
  });
}

}  // namespace varno
