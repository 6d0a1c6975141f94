#pragma once

#include "ViewModels/Feedback/FeedbackServices.hpp"

namespace varno {

class FilePicker;
class OverlayHost;
struct AppContext;

// The one way into the feedback form. The account panel's "Send Feedback…" and the settings'
// About pane both come here: each opening gets a new form over a configuration made then, shown
// over the overlay host of the window that asked.
class FeedbackPresenter {
 public:
  FeedbackPresenter() = delete;

  // Whether "Send Feedback…" can be chosen, with the tooltip that says why not.
  static FeedbackServices::Entry entry(const AppContext& context);
  // Opens the form over `overlay`; false (nothing shown) without a feedback service.
  static bool present(OverlayHost& overlay, const AppContext& context);
  // The same with the services and chooser given; the picker, when none, is the desktop's
  // file dialog.
  static bool present(OverlayHost& overlay, FeedbackServices& services, FilePicker* picker);
};

}  // namespace varno
