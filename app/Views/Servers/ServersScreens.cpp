#include "Views/Servers/ServersScreens.hpp"

#include <QAbstractButton>
#include <QTimer>
#include <functional>
#include <string>

#include "Managers/Servers/MCPServerManager.hpp"
#include "Views/Components/InspectorIsland.hpp"
#include "ViewModels/Servers/ServerAdoption.hpp"
#include "Views/Servers/AddServerPopover.hpp"
#include "Views/Servers/AdoptionAlert.hpp"
#include "Views/Servers/ServerInspector.hpp"
#include "Views/Shell/AppWindow.hpp"
#include "Views/Shell/Island/CommandIsland.hpp"
#include "Views/Shell/MainWindowView.hpp"
#include "Views/Shell/OverlayHost.hpp"
#include "Views/Shell/ScreenCatalog.hpp"
#include "Views/Shell/ShellManagers.hpp"

namespace varno {
namespace {

// The Servers section over the fixture home, after the harvests the fixture stands for: the
// hosted server refused without its token, the one whose command is missing failed.
MainWindowView& showServersSection(AppWindow& window) {
  auto& main = window.showMainContent();
  if (auto* shell = window.context().shell) {
    shell->servers.recordHarvest(
        {"linear", 0, false, "Harvest error: HTTP 401 Unauthorized", /*credentialRefused=*/true});
    shell->servers.recordHarvest({"sqlite", 0, false, "Harvest error: spawn uvx ENOENT"});
  }
  main.appModel().setCurrentSection(AppSection::servers);
  return main;
}

void selectServer(MainWindowView& main, AppWindow& window, const std::string& name) {
  auto* shell = window.context().shell;
  if (!shell) return;
  for (const auto& server : shell->servers.servers()) {
    if (server.name == name) main.appModel().setSelectedServerID(server.id);
  }
  main.appModel().setInspectorVisible(true);
}

ServerInspector* shownInspector(MainWindowView& main) {
  return dynamic_cast<ServerInspector*>(
      main.inspectorIsland()->findChild<QWidget*>(QStringLiteral("serverInspector")));
}

// The island's "Add" pressed: the form it hangs from the button, filled by `fill`.
void showAddServer(AppWindow& window, const std::function<void(AddServerModel&)>& fill) {
  auto& main = showServersSection(window);
  main.appModel().setInspectorVisible(false);
  auto* add = main.commandIsland()->findChild<QAbstractButton*>(QStringLiteral("addServerButton"));
  if (!add) return;
  add->click();
  auto* form = dynamic_cast<AddServerPopover*>(window.overlayHost()->content());
  if (!form) return;
  fill(form->model());
  form->refresh();
}

void addServerRow(AddServerModel& model, const std::string& name, const std::string& value,
                  bool isSecret) {
  const std::string id = model.addRow().id;
  model.setRowName(id, name);
  model.setRowValue(id, value);
  if (isSecret) model.toggleSecret(id);
}

}  // namespace

void registerServersScreens() {
  ScreenCatalog::add("main.servers", [](AppWindow& window) {
    showServersSection(window).appModel().setInspectorVisible(false);
  });
  ScreenCatalog::add("main.servers-grid", [](AppWindow& window) {
    auto& main = showServersSection(window);
    main.appModel().setInspectorVisible(false);
    main.appModel().setViewMode(ViewMode::grid);
  });
  ScreenCatalog::add("main.servers-search", [](AppWindow& window) {
    auto& main = showServersSection(window);
    main.appModel().setInspectorVisible(false);
    main.appModel().setSearchText("read a file");
  });
  ScreenCatalog::add("inspector.server", [](AppWindow& window) {
    auto& main = showServersSection(window);
    selectServer(main, window, "filesystem");
  });
  ScreenCatalog::add("inspector.server-no-tools", [](AppWindow& window) {
    auto& main = showServersSection(window);
    selectServer(main, window, "linear");
  });
  // A server an agent added that the user has not switched on (the fixture's mark).
  ScreenCatalog::add("inspector.server-agent", [](AppWindow& window) {
    auto& main = showServersSection(window);
    selectServer(main, window, "postgres");
  });
  // The agent's server switched on from its row: what that lets run, before it does.
  ScreenCatalog::add("alert.switch-on-agent-server", [](AppWindow& window) {
    showServersSection(window).appModel().setInspectorVisible(false);
    auto* shell = window.context().shell;
    if (!shell) return;
    for (const auto& server : shell->servers.servers()) {
      if (server.name != "postgres") continue;
      if (auto adoption = ServerAdoption::forSwitch(shell->servers, server, true)) {
        presentAdoptionAlert(*window.overlayHost(), *adoption, [] {});
      }
    }
  });
  // A local server given a vault value whose folder the user set to the agent's: where it runs
  // and that each start asks again.
  ScreenCatalog::add("inspector.server-agents-folder", [](AppWindow& window) {
    auto& main = showServersSection(window);
    if (auto* shell = window.context().shell) shell->servers.setStartFolder("github", ".");
    selectServer(main, window, "github");
  });
  // A local server whose name is taken, with a secret variable.
  ScreenCatalog::add("popover.add-server", [](AppWindow& window) {
    showAddServer(window, [](AddServerModel& model) {
      model.name = "filesystem";
      model.command = "npx";
      model.argsText = "-y @modelcontextprotocol/server-filesystem ~/Projects";
      addServerRow(model, "API_TOKEN", "tok_4f9a2c", true);
    });
  });
  // A remote server filled from a paste, then a second paste that is no JSON.
  ScreenCatalog::add("popover.add-server-remote", [](AppWindow& window) {
    showAddServer(window, [](AddServerModel& model) {
      model.showPaste = true;
      model.pasteText = R"({"mcpServers":{"docs":{"url":"https://mcp.example.com/mcp","headers":)"
                        R"({"Authorization":"Bearer 7d1e","X-Team":"core"}}}})";
      model.parsePaste();
      model.pasteText = R"([{"url": "https://mcp.example.com/mcp"}])";
      model.parsePaste();
    });
  });
  ScreenCatalog::add("sheet.test-call", [](AppWindow& window) {
    auto& main = showServersSection(window);
    selectServer(main, window, "filesystem");
    // Once the list has published its tools, which turns Test on.
    QTimer::singleShot(0, &window, [&window] {
      auto* main = window.mainView();
      auto* inspector = main ? shownInspector(*main) : nullptr;
      if (!inspector) return;
      inspector->model().setSelectedToolName("read_text_file");
      inspector->model().setArgsJSON("{\n  \"path\": \"~/Projects/README.md\"\n}");
      inspector->openTestCall();
    });
  });
}

}  // namespace varno
