#include "Views/Rules/RulesInstaller.hpp"

#include "Managers/Rules/RulesInjector.hpp"
#include "Managers/Rules/SystemRuleManager.hpp"
#include "Views/Rules/RuleInspector.hpp"
#include "Views/Rules/RulesExportSheet.hpp"
#include "Views/Rules/RulesSyncSheet.hpp"
#include "Views/Rules/RulesView.hpp"
#include "Views/Shell/Island/CommandIsland.hpp"
#include "Views/Shell/MainWindowView.hpp"
#include "Views/Shell/ShellManagers.hpp"

namespace varno {

RulesInstaller::RulesInstaller(MainWindowView& window) {
  auto& rules = window.shell().rules;
  CommandIsland* island = window.commandIsland();
  if (auto* injector = window.shell().rulesInjector) {
    injector_ = injector;
    injectorToken_ = injector->addObserver([island] { island->refresh(); });
    // Each presentation makes a sheet, and its model, of its own.
    island->setSheet(IslandPresentation::rulesSync,
                     [injector, &rules](OverlayHost::Dismiss dismiss) {
                       return new RulesSyncSheet(*injector, rules, std::move(dismiss));
                     });
  }
  window.setSectionView(AppSection::rules, new RulesView(rules, window.appModel()));
  const auto choose = [&window](const FolderRequest& request) {
    return window.chooseFolder(request);
  };
  island->setSheet(IslandPresentation::rulesExport, [&rules, choose](OverlayHost::Dismiss dismiss) {
    return new RulesExportSheet(rules, choose, std::move(dismiss));
  });
  const auto listed = [&rules](const InspectorRoute& route) {
    for (const auto& rule : rules.rules()) {
      if (rule.id == route.itemID) return rule;
    }
    return SystemRule{};
  };
  // One inspector for every rule selected in turn: its draft belongs to the rule it was loaded
  // from, and a saved rule comes back under a new id with the selection carried by its name.
  window.setInspector(InspectorRoute::Kind::rule,
                      {[&window, &rules, listed, choose](const InspectorRoute& route) -> QWidget* {
                         return new RuleInspector(rules, listed(route),
                                                  window.removesShown(InspectorRoute::Kind::rule),
                                                  choose);
                       },
                       [listed](QWidget* inspector, const InspectorRoute& route) {
                         static_cast<RuleInspector*>(inspector)->setRule(listed(route));
                       },
                       {},
                       {}});
}

void RulesInstaller::uninstall() {
  if (injector_) injector_->removeObserver(injectorToken_);
  injector_ = nullptr;
}

}  // namespace varno
