/*
 * Wires the server screens into a main window from the constructor. The add-server form is
 * registered first, then the section's view, then an inspector that can be made, handed another
 * server and told to close its test call. The lambdas hold references to the window and its
 * managers and are run later, so those must outlive them.
 */
#include "Views/Servers/ServersInstaller.hpp"

#include "Managers/Servers/MCPServerManager.hpp"
#include "Managers/Vault/HandedSecrets.hpp"
#include "Views/Servers/AddServerPopover.hpp"
#include "Views/Servers/ServerInspector.hpp"
#include "Views/Servers/ServersView.hpp"
#include "Views/Shell/Island/CommandIsland.hpp"
#include "Views/Shell/MainWindowView.hpp"
#include "Views/Shell/ShellManagers.hpp"

namespace varno {

ServersInstaller::ServersInstaller(MainWindowView& window) {
  auto& managers = window.shell();
  auto& context = window.context();
  // A new form, and model, for each presentation.
  window.commandIsland()->setSheet(
      IslandPresentation::addServer,
      [&servers = managers.servers, &vault = managers.vault, &defaults = context.defaults,
       handOver = handOverTo(managers.broker)](OverlayHost::Dismiss dismiss) {
        return new AddServerPopover(servers, vault, std::move(dismiss), nullptr, &defaults,
                                    handOver);
      });
  // The add-server form is already registered here, so it remains available without a catalog; the
  // section and the inspector both dereference the catalog and are left out.
  if (!managers.catalog) return;
  auto* serversView = new ServersView(managers.servers, *managers.catalog, context.defaults,
                                      window.appModel(), context.imageCache);
  serversView->setOverlay([&window] { return window.overlayHost(); });
  window.setSectionView(AppSection::servers, serversView);
  // Looks the route's id up at the time of the call and returns a copy, so making and updating an
  // inspector both start from the manager's current data.
  const auto listed = [&servers = managers.servers](const InspectorRoute& route) {
    for (const auto& server : servers.servers()) {
      if (server.id == route.itemID) return server;
    }
    // An id that is not in the list gives a default-constructed server, which the inspector is
    // then handed.
    return MCPServer{};
  };
  window.setInspector(
      InspectorRoute::Kind::server,
      {[&window, &managers, &context, listed](const InspectorRoute& route) -> QWidget* {
         ServerInspector::Services services{managers.servers,
                                            *managers.catalog,
                                            context.dispatcher,
                                            managers.agentRoot.parent_path(),
                                            context.imageCache,
                                            [&window] { return window.overlayHost(); },
                                            {}};
         // Removes the server shown when Remove is pressed, which a kept inspector may have
         // been handed after it was made.
         return new ServerInspector(std::move(services), listed(route),
                                    window.removesShown(InspectorRoute::Kind::server));
       },
       [listed](QWidget* inspector, const InspectorRoute& route) {
         static_cast<ServerInspector*>(inspector)->setServer(listed(route));
       },
       [](QWidget* inspector) { static_cast<ServerInspector*>(inspector)->closeTestCall(); },
       {}});
}

}  // namespace varno
