/*
 * Shows the feedback form in an overlay sheet: the context overload checks for a service and
 * forwards to the one that makes the model, settles the file picker and hands both to a new view.
 */
#include "Views/Feedback/FeedbackPresenter.hpp"

#include "Views/Components/FilePicker.hpp"
#include "Views/Feedback/FeedbackView.hpp"
#include "Views/Shell/AppContext.hpp"
#include "Views/Shell/OverlayHost.hpp"

namespace varno {

FeedbackServices::Entry FeedbackPresenter::entry(const AppContext& context) {
  if (!context.feedback) {
    return {false, std::string(FeedbackServices::noServiceHelp)};
  }
  return context.feedback->entry();
}

bool FeedbackPresenter::present(OverlayHost& overlay, const AppContext& context) {
  if (!context.feedback) return false;
  return present(overlay, *context.feedback, context.filePicker);
}

bool FeedbackPresenter::present(OverlayHost& overlay, FeedbackServices& services,
                                FilePicker* picker) {
  auto model = services.makeForm();
  if (!model) return false;
  // Static because the view uses the chooser long after this call has returned.
  static FileDialogFilePicker desktopPicker;
  FilePicker& chooser = picker ? *picker : desktopPicker;
  overlay.present([&model, &chooser](OverlayHost::Dismiss dismiss) {
    return new FeedbackView(std::move(model), chooser, std::move(dismiss));
  });
  return true;
}

}  // namespace varno
