#pragma once

#include "Managers/Support/ObserverList.hpp"
#include "Views/Shell/SectionInstaller.hpp"

namespace varno {

class MainWindowView;
class RulesInjector;

// The Rules section, the inspector of a rule, and the island's export sheet and, where the
// window has the clients' rules targets, its sync bubble and sheet.
class RulesInstaller final : public SectionInstaller {
 public:
  explicit RulesInstaller(MainWindowView& window);
  void uninstall() override;

 private:
  RulesInjector* injector_ = nullptr;
  ObserverList::Token injectorToken_ = 0;
};

}  // namespace varno
