#pragma once

#include "Managers/Support/ObserverList.hpp"
#include "Views/Shell/SectionInstaller.hpp"

namespace varno {

class MainWindowView;
class SkillsInjector;

// "Your Skill Changes Are Kept": what the skills mirror took into the library or kept of the
// user's edits where the clients read them, told as an alert over the window. Notices told before
// the window could show them (the start-up render runs before it) wait in the injector and show
// once the window has its overlay.
class SkillEditNotice final : public SectionInstaller {
 public:
  explicit SkillEditNotice(MainWindowView& window);
  void setOverlayHost(OverlayHost* overlay) override;
  void uninstall() override;

 private:
  // Shows every waiting notice in one alert, when the window can show it.
  void showWaiting();

  MainWindowView& window_;
  SkillsInjector* injector_ = nullptr;
  ObserverList::Token token_ = 0;
};

}  // namespace varno
