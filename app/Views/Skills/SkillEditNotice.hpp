#pragma once

#include <QObject>
#include <QPointer>
#include <memory>
#include <string>
#include <vector>

#include "Managers/Support/ObserverList.hpp"
#include "Views/Shell/SectionInstaller.hpp"

namespace varno {

class AlertSheet;
class MainWindowView;
class SkillsInjector;

// "Your Skill Changes Are Kept": what the skills mirror took into the library or kept of the
// user's edits where the clients read them, told as a notice over the window. Notices told before
// the window could show them (the start-up render runs before it, or no window was open) wait in
// the injector, on disk, and leave it only once the alert that tells them has been on screen. One
// alert tells them all: a notice that comes while it is shown joins it.
class SkillEditNotice final : public SectionInstaller {
 public:
  explicit SkillEditNotice(MainWindowView& window);
  ~SkillEditNotice() override;
  void setOverlayHost(OverlayHost* overlay) override;
  void uninstall() override;

 private:
  // Presents the alert for what waits, or adds what came to the alert presented.
  void showWaiting();
  // The alert is on screen: what it tells leaves the disk, and stays in the alert.
  void takeShown();
  // The alert's text: what it took from the disk, then what waits.
  std::string message() const;
  // The alert went: its "OK", or gone without it (replaced, the window's content rebuilt).
  void alertGone();

  MainWindowView& window_;
  SkillsInjector* injector_ = nullptr;
  ObserverList::Token token_ = 0;
  // There while the window may tell notices: a notice of this one the overlay still holds when
  // it goes is dropped.
  std::unique_ptr<QObject> guard_;
  // Presented, shown or waiting for its turn.
  bool presented_ = false;
  // The alert on screen, once made (and the same, for telling its own going apart); whether it
  // has been seen.
  QPointer<AlertSheet> alert_;
  const QObject* shownAlert_ = nullptr;
  bool seen_ = false;
  // What the alert took from the disk once seen.
  std::vector<std::string> told_;
};

}  // namespace varno
