/*
 * Connects the Discover section to the main window: it creates the section's view, tells the
 * inspector routing which items exist, and registers how the inspectors for servers and skill
 * groups are made and updated. All of it happens in the constructor, and the installer keeps
 * nothing afterwards. The registered callbacks hold the view pointer and references to the
 * window's managers, so these must live as long as the callbacks can be called.
 */
#include "Views/Discover/DiscoverInstaller.hpp"

#include "Managers/Registry/RegistryClient.hpp"
#include "Managers/Skills/SkillsRegistryClient.hpp"
#include "Support/Endpoints.hpp"
#include "Views/Discover/DiscoverInspector.hpp"
#include "Views/Discover/DiscoverView.hpp"
#include "Views/Discover/SkillGroupInspector.hpp"
#include "Views/Shell/MainWindowView.hpp"
#include "Views/Shell/ShellManagers.hpp"

namespace varno {

DiscoverInstaller::DiscoverInstaller(MainWindowView& window) {
  auto& managers = window.shell();
  // Without the registry's catalog nothing is registered, neither the section nor either
  // inspector.
  if (!managers.catalog) return;
  auto& context = window.context();
  Dispatcher& dispatcher = context.dispatcher;
  const auto webRoot = Endpoints::shared().codeHostWebRoot;
  // The clients are looked up at each visit and each install, so a screen can point them
  // elsewhere before it shows.
  const auto registry = [&managers]() -> RegistryClient& {
    // Gives a reference to the client set on the managers, or to the shared one if none is set;
    // the choice is made at each call and not stored.
    return managers.registryClient ? *managers.registryClient : RegistryClient::shared();
  };
  const auto skills = [&managers]() -> SkillsRegistryClient& {
    return managers.skillsClient ? *managers.skillsClient : SkillsRegistryClient::shared();
  };
  auto* view = new DiscoverView(DiscoverView::Services{
      window.appModel(), managers.servers, managers.skills, dispatcher, context.imageCache, webRoot,
      [&dispatcher, registry] { return std::make_unique<DiscoverModel>(dispatcher, registry()); },
      [&dispatcher, skills] {
        return std::make_unique<SkillsDiscoverModel>(dispatcher, skills());
      }});
  window.setSectionView(AppSection::discover, view);
  // The inspector column shows only what the visit's models hold.
  auto& routing = window.inspectorRouting();
  // Servers are looked up by name and skill groups by id. Both questions go to the view each time,
  // so the answers follow its current models.
  routing.setDiscoverItems(
      {[view](const std::string& name) { return view->server(name).has_value(); },
       [view](const std::string& id) { return view->group(id).has_value(); }});
  // Tells the routing that the answers of the two lookups above may have changed.
  view->onItemsChanged = [&routing] { routing.discoverItemsChanged(); };

  // A route can name an item the view no longer lists; the inspector then gets an empty server
  // instead of reading an empty optional.
  const auto listedServer = [view](const InspectorRoute& route) {
    return view->server(route.itemID).value_or(RegistryServer{});
  };
  window.setInspector(
      InspectorRoute::Kind::registryServer,
      {[&managers, &context, listedServer](const InspectorRoute& route) -> QWidget* {
         DiscoverInspector::Services services{
             managers.servers, managers.vault, *managers.catalog, context.imageCache, {}};
         return new DiscoverInspector(services, listedServer(route));
       },
       [listedServer](QWidget* inspector, const InspectorRoute& route) {
         // The cast relies on this callback receiving only widgets made by the factory above for
         // the same route kind. The existing inspector is given the new server and not replaced.
         static_cast<DiscoverInspector*>(inspector)->setServer(listedServer(route));
       },
       {},
       {}});
  // Without the skills' catalog the section and the server inspector registered above remain; only
  // the skill group inspector is left out.
  if (!managers.skillCatalog) return;
  const auto listedGroup = [view](const InspectorRoute& route) {
    return view->group(route.itemID).value_or(SkillGroup{});
  };
  window.setInspector(InspectorRoute::Kind::skillGroup,
                      {[&managers, &context, listedGroup, skills,
                        webRoot](const InspectorRoute& route) -> QWidget* {
                         SkillGroupInspector::Services services{
                             {managers.skills, *managers.skillCatalog, context.dispatcher,
                              [skills](const std::string& owner, const std::string& repo,
                                       const std::vector<std::string>& ids) {
                                // The client is looked up when the details are fetched, not when
                                // the inspector is built, so a client set in between is used.
                                return skills().fetchDetails(owner, repo, ids);
                              },
                              webRoot},
                             context.imageCache,
                             {}};
                         return new SkillGroupInspector(std::move(services), listedGroup(route));
                       },
                       [listedGroup](QWidget* inspector, const InspectorRoute& route) {
                         static_cast<SkillGroupInspector*>(inspector)->setGroup(listedGroup(route));
                       },
                       {},
                       {}});
}

}  // namespace varno
