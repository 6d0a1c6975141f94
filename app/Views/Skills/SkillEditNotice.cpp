/*
 * Shows the injector's waiting edit notices in one alert at a time. showWaiting() asks the overlay
 * for the alert, whose text is made only when its turn comes. Once seen, its notices move from the
 * injector to told_, so that later ones can join the same text; "OK" clears them and looks for
 * more.
 */
#include "Views/Skills/SkillEditNotice.hpp"

#include "Managers/Skills/SkillEditNotices.hpp"
#include "Managers/Skills/SkillsInjector.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Shell/AlertSheet.hpp"
#include "Views/Shell/MainWindowView.hpp"
#include "Views/Shell/OverlayHost.hpp"
#include "Views/Shell/ShellManagers.hpp"

namespace varno {

SkillEditNotice::SkillEditNotice(MainWindowView& window)
    : window_(window),
      injector_(window.shell().skillsInjector),
      guard_(std::make_unique<QObject>()) {
  if (injector_) token_ = injector_->addEditNoticeObserver([this] { showWaiting(); });
}

SkillEditNotice::~SkillEditNotice() = default;

void SkillEditNotice::setOverlayHost(OverlayHost* /*overlay*/) {
  // What was told before there was a window to show it.
  showWaiting();
}

// From here showWaiting() returns at once, and the alert's callbacks that check the guard do
// nothing.
void SkillEditNotice::uninstall() {
  if (injector_) injector_->removeEditNoticeObserver(token_);
  injector_ = nullptr;
  guard_.reset();
}

// Told notices come first, then the waiting ones: one told and two waiting make a message of
// three.
std::string SkillEditNotice::message() const {
  std::vector<std::string> notices = told_;
  if (injector_) {
    const auto& waiting = injector_->editNotices();
    notices.insert(notices.end(), waiting.begin(), waiting.end());
  }
  return SkillEditNotices::message(notices);
}

void SkillEditNotice::showWaiting() {
  OverlayHost* overlay = window_.overlayHost();
  if (!overlay || !injector_ || !guard_) return;
  if (presented_) {
    // Waiting for its turn, it is made with all that waits then; shown, what came joins it.
    if (!alert_) return;
    alert_->setMessage(qText(message()));
    // An alert already on screen shows the new text now, so its notices count as told.
    if (seen_) takeShown();
    return;
  }
  if (injector_->editNotices().empty()) return;
  presented_ = true;
  QPointer<QObject> guard(guard_.get());
  overlay->presentNotice(
      [this, guard](OverlayHost::Dismiss dismiss) -> QWidget* {
        // The overlay may call this later, when uninstall() has already dropped the guard; no
        // alert is made then.
        if (!guard) return nullptr;
        seen_ = false;
        auto* alert =
            new AlertSheet(QStringLiteral("Your Skill Changes Are Kept"), qText(message()),
                           {{QStringLiteral("OK"), QStringLiteral("ok"), [this, guard, dismiss] {
                               // Pressed, it was read.
                               if (guard) {
                                 seen_ = true;
                                 takeShown();
                                 alertGone();
                               }
                               dismiss();
                               if (guard) showWaiting();
                             }}});
        alert->setObjectName(QStringLiteral("skillEditsAlert"));
        // Gone without its "OK": replaced, or the window's content rebuilt.
        QObject::connect(alert, &QObject::destroyed, guard.data(), [this, alert] {
          // After "OK" alertGone() has cleared shownAlert_, so the destruction that follows is
          // ignored here.
          if (shownAlert_ != alert) return;
          alertGone();
          showWaiting();
        });
        alert_ = alert;
        shownAlert_ = alert;
        return alert;
      },
      [this] {
        seen_ = true;
        takeShown();
      },
      guard_.get());
}

// Moves the notices out of the injector, which keeps them from being presented a second time.
void SkillEditNotice::takeShown() {
  if (!injector_ || injector_->editNotices().empty()) return;
  for (auto& notice : injector_->takeEditNotices()) told_.push_back(std::move(notice));
}

void SkillEditNotice::alertGone() {
  alert_ = nullptr;
  // presented_ stays true on this path, so showWaiting() does not ask the overlay for a second
  // alert.
  shownAlert_ = nullptr;
  // Replaced before it was seen, it waits in the overlay for its turn again.
  if (!seen_) return;
  presented_ = false;
  seen_ = false;
  told_.clear();
}

}  // namespace varno
