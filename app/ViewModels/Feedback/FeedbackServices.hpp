#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Managers/Feedback/FeedbackConfig.hpp"
#include "Managers/Support/BackgroundWork.hpp"
#include "Support/Endpoints.hpp"
#include "VarnoControlPlane/Dispatcher.hpp"
#include "VarnoControlPlane/UserDefaults.hpp"
#include "ViewModels/Feedback/FeedbackFormModel.hpp"

namespace varno {

// What the ways into the feedback form share (the account panel's and the settings' "Send
// Feedback…"): whether a feedback service is configured, a fresh configuration and form for each
// presentation, and the workers that send and screen. The workers belong here, not to a form, so
// a form closed while sending lets its report finish. Main thread only; lives as long as the
// application (tests make their own).
class FeedbackServices {
 public:
  using MakeConfig = std::function<std::optional<FeedbackConfig>()>;

  static constexpr std::string_view entryTitle = "Send Feedback…";
  static constexpr std::string_view noServiceHelp =
      "No feedback service is configured in this build.";

  // Whether an entry can be chosen, and the tooltip that says why not.
  struct Entry {
    bool enabled = false;
    std::string help;

    friend bool operator==(const Entry&, const Entry&) = default;
  };

  // `makeConfig` gives none when no service is configured; `available` says so without making
  // one (making one may store the installation's identity).
  FeedbackServices(Dispatcher& dispatcher, bool available, MakeConfig makeConfig,
                   FeedbackFormModel::Send send = FeedbackFormModel::clientSend(),
                   FeedbackFormModel::Screen screen = FeedbackFormModel::systemScreen());
  FeedbackServices(const FeedbackServices&) = delete;
  FeedbackServices& operator=(const FeedbackServices&) = delete;

  // The application's: the feedback host's configuration over the endpoints, the real client
  // and the system's screener.
  static std::unique_ptr<FeedbackServices> application(
      UserDefaults& defaults, Dispatcher& dispatcher,
      const Endpoints& endpoints = Endpoints::shared());

  Entry entry() const;
  // A new form over a configuration made now; none without a service.
  std::unique_ptr<FeedbackFormModel> makeForm();

  BackgroundWork& work() { return work_; }

 private:
  bool available_;
  MakeConfig makeConfig_;
  FeedbackFormModel::Send send_;
  FeedbackFormModel::Screen screen_;
  // Last, so it goes first: its workers answer through the dispatcher.
  BackgroundWork work_;
};

}  // namespace varno
