#include "Views/Servers/ServersScreens.hpp"

#include <QTimer>
#include <string>

#include "Managers/Servers/MCPServerManager.hpp"
#include "Views/Components/InspectorIsland.hpp"
#include "Views/Servers/ServerInspector.hpp"
#include "Views/Shell/AppWindow.hpp"
#include "Views/Shell/MainWindowView.hpp"
#include "Views/Shell/ScreenCatalog.hpp"
#include "Views/Shell/ShellManagers.hpp"

namespace varno {
namespace {

// The Servers section over the fixture home, after the harvests the fixture stands for: the
// hosted server refused without its token, the one whose command is missing failed.
MainWindowView& showServersSection(AppWindow& window) {
  auto& main = window.showMainContent();
  if (auto* shell = window.context().shell) {
    shell->servers.recordHarvest({"linear", 0, false, "Harvest error: HTTP 401 Unauthorized"});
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
