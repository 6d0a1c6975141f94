#include "Views/Skills/SkillsInstaller.hpp"

#include "Managers/Skills/AgentSkillManager.hpp"
#include "Managers/Skills/SkillCatalog.hpp"
#include "Managers/Skills/SkillsInjector.hpp"
#include "Support/Endpoints.hpp"
#include "ViewModels/Island/CommandIslandModel.hpp"
#include "Views/Shell/Island/CommandIsland.hpp"
#include "Views/Shell/MainWindowView.hpp"
#include "Views/Shell/ShellManagers.hpp"
#include "Views/Skills/SkillInspector.hpp"
#include "Views/Skills/SkillsSyncSheet.hpp"
#include "Views/Skills/SkillsView.hpp"

namespace varno {

SkillsInstaller::SkillsInstaller(MainWindowView& window) {
  auto& managers = window.shell();
  auto& context = window.context();
  CommandIsland* island = window.commandIsland();
  if (auto* injector = managers.skillsInjector) {
    injector_ = injector;
    injectorToken_ = injector->addObserver([island] { island->refresh(); });
    // Each presentation makes a sheet, and its model, of its own.
    island->setSheet(IslandPresentation::skillsSync,
                     [injector, &skills = managers.skills](OverlayHost::Dismiss dismiss) {
                       return new SkillsSyncSheet(*injector, skills, std::move(dismiss));
                     });
  }
  if (!managers.skillCatalog || !managers.skillStacks) return;
  view_ = new SkillsView(
      window.appModel(), managers.skills, *managers.skillCatalog, *managers.skillStacks,
      CommandIslandModel::hostOf(Endpoints::shared().skillsSearchBaseURL.value_or("")),
      context.imageCache);
  window.setSectionView(AppSection::skills, view_);
  // One inspector for every skill selected in turn: its draft belongs to the skill it was
  // loaded from, so the column hands it each skill instead of building a new one.
  const auto listedSkill = [&skills = managers.skills](const InspectorRoute& route) {
    for (const auto& skill : skills.skills()) {
      if (skill.id == route.itemID) return skill;
    }
    return AgentSkill{};
  };
  window.setInspector(
      InspectorRoute::Kind::skill,
      {[&window, &managers, &context, listedSkill](const InspectorRoute& route) -> QWidget* {
         auto& catalog = *managers.skillCatalog;
         // The skill shown when Delete is pressed; the selection goes first.
         return new SkillInspector(
             {managers.skills, catalog, context.dispatcher, catalog.fetchDetail()},
             listedSkill(route), window.removesShown(InspectorRoute::Kind::skill));
       },
       [listedSkill](QWidget* inspector, const InspectorRoute& route) {
         static_cast<SkillInspector*>(inspector)->setSkill(listedSkill(route));
       },
       {},
       {}});
}

void SkillsInstaller::setOverlayHost(OverlayHost* overlay) {
  if (view_) view_->setOverlayHost(overlay);
}

void SkillsInstaller::uninstall() {
  if (injector_) injector_->removeObserver(injectorToken_);
  injector_ = nullptr;
}

}  // namespace varno
