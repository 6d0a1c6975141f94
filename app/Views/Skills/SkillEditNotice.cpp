#include "Views/Skills/SkillEditNotice.hpp"

#include "Managers/Skills/SkillsInjector.hpp"
#include "Views/Shell/MainWindowView.hpp"
#include "Views/Shell/ShellManagers.hpp"

namespace varno {

SkillEditNotice::SkillEditNotice(MainWindowView& window)
    : window_(window), injector_(window.shell().skillsInjector) {
  if (injector_) token_ = injector_->addEditNoticeObserver([this] { showWaiting(); });
}

void SkillEditNotice::setOverlayHost(OverlayHost* /*overlay*/) {
  // What was told before there was a window to show it.
  showWaiting();
}

void SkillEditNotice::uninstall() {
  if (injector_) injector_->removeEditNoticeObserver(token_);
  injector_ = nullptr;
}

void SkillEditNotice::showWaiting() {
  if (!window_.overlayHost() || !injector_ || injector_->editNotices().empty()) return;
  std::string message;
  for (const auto& notice : injector_->takeEditNotices()) {
    message += (message.empty() ? "" : "\n\n") + notice;
  }
  window_.showAlert(QStringLiteral("Your Skill Changes Are Kept"), message,
                    QStringLiteral("skillEditsAlert"));
}

}  // namespace varno
