#pragma once

#include "Managers/Support/ObserverList.hpp"
#include "Views/Shell/SectionInstaller.hpp"

namespace varno {

class MainWindowView;
class SkillsInjector;
class SkillsView;

// The Skills section and the inspector of a skill (where the window has the skills' catalog and
// stacks), and, where it has the clients' skills targets, the island's sync bubble and sheet.
class SkillsInstaller final : public SectionInstaller {
 public:
  explicit SkillsInstaller(MainWindowView& window);
  void setOverlayHost(OverlayHost* overlay) override;
  void uninstall() override;

 private:
  SkillsView* view_ = nullptr;
  SkillsInjector* injector_ = nullptr;
  ObserverList::Token injectorToken_ = 0;
};

}  // namespace varno
