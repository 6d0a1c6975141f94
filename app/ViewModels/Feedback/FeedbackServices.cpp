/*
 * Decides whether feedback can be sent and builds a form for each presentation. The availability
 * answer is fixed at construction, while the configuration is made anew in makeForm. Each form
 * borrows the one worker object held here, so this object has to outlive the forms it hands out.
 */
#include "ViewModels/Feedback/FeedbackServices.hpp"

#include <utility>

#include "Managers/Feedback/FeedbackHost.hpp"

namespace varno {

// The test reads the makeConfig parameter before the next initializer moves from it; an empty
// function makes the service unavailable whatever the flag says.
FeedbackServices::FeedbackServices(Dispatcher& dispatcher, bool available, MakeConfig makeConfig,
                                   FeedbackFormModel::Send send, FeedbackFormModel::Screen screen)
    : available_(available && makeConfig),
      makeConfig_(std::move(makeConfig)),
      send_(std::move(send)),
      screen_(std::move(screen)),
      work_(dispatcher) {}

std::unique_ptr<FeedbackServices> FeedbackServices::application(UserDefaults& defaults,
                                                                Dispatcher& dispatcher,
                                                                const Endpoints& endpoints) {
  const bool available = FeedbackHost::workerBaseURL(endpoints).has_value();
  // The lambda keeps references, so defaults and endpoints must live as long as the returned
  // object.
  return std::make_unique<FeedbackServices>(dispatcher, available, [&defaults, &endpoints] {
    return FeedbackHost::makeConfig(defaults, endpoints);
  });
}

FeedbackServices::Entry FeedbackServices::entry() const {
  if (available_) return {true, ""};
  return {false, std::string(noServiceHelp)};
}

std::unique_ptr<FeedbackFormModel> FeedbackServices::makeForm() {
  if (!available_) return nullptr;
  auto config = makeConfig_();
  // Availability was judged at construction, so the configuration can still come back empty here.
  if (!config) return nullptr;
  return std::make_unique<FeedbackFormModel>(std::move(*config), work_, send_, screen_);
}

}  // namespace varno
