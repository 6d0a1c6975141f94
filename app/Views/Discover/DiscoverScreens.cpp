#include "Views/Discover/DiscoverScreens.hpp"

#include <QLineEdit>
#include <string>

#include "Views/Discover/DiscoverInspector.hpp"
#include "Views/Shell/AppContext.hpp"
#include "Views/Shell/AppWindow.hpp"
#include "Views/Shell/MainWindowView.hpp"
#include "Views/Shell/ScreenCatalog.hpp"
#include "Views/Shell/ShellManagers.hpp"

namespace varno {
namespace {

EnvRequirement discoverShotEnv(std::string name, bool required, bool secret,
                               std::optional<std::string> defaultValue, std::string description) {
  return EnvRequirement{std::move(name), std::move(description), required, secret,
                        std::move(defaultValue)};
}

// A local package whose key the fixture's vault holds, with a description long enough to wrap
// over several lines.
RegistryServer discoverShotLocal() {
  RegistryServer server;
  server.id = server.name = "io.github.skyline/weather-mcp";
  server.title = "Skyline Weather";
  server.description =
      "Current conditions, hourly and ten-day forecasts, severe-weather alerts and historical "
      "observations for any city or coordinate, with air quality, pollen counts and marine "
      "conditions where available. Answers in metric or imperial units and caches responses for "
      "ten minutes to stay within the free tier.";
  server.version = "2.3.1";
  server.repositoryURL = "https://github.com/skyline/weather-mcp";
  server.package = InstallablePackage{
      "npm",
      "@skyline/weather-mcp",
      "2.3.1",
      "npx",
      {"-y", "@skyline/weather-mcp"},
      {discoverShotEnv("WEATHER_API_KEY", true, true, std::nullopt,
                       "API key from your Skyline account"),
       discoverShotEnv("SKYLINE_ACCOUNT_ID", true, false, std::nullopt,
                       "The account the key belongs to"),
       discoverShotEnv("SKYLINE_WEBHOOK_SECRET", false, true, std::nullopt,
                       "Signs alert webhooks; leave empty without alerts"),
       discoverShotEnv("FORECAST_UNITS", false, false, "metric", "metric or imperial")}};
  server.author = "skyline";
  return server;
}

RegistryServer discoverShotRemote() {
  RegistryServer server;
  server.id = server.name = "com.taskscloud/mcp";
  server.title = "Tasks Cloud";
  server.description =
      "Create, search and update tasks and projects in your Tasks Cloud workspace.";
  server.version = "1.0.4";
  server.repositoryURL = "https://github.com/tasks-cloud/mcp";
  server.remote = RemoteEndpoint{
      "streamable-http",
      "https://mcp.tasks-cloud.example.com/mcp",
      {discoverShotEnv("Authorization", true, true, std::nullopt,
                       "Bearer token from Settings \u2192 API"),
       discoverShotEnv("X-Workspace", false, false, std::nullopt, "Workspace slug")}};
  server.isRemoteOnly = true;
  server.author = "tasks-cloud";
  return server;
}

// Registered under the name of a server the fixture home lists already.
RegistryServer discoverShotInstalled() {
  RegistryServer server;
  server.id = server.name = "io.github.modelcontextprotocol/server-filesystem";
  server.title = "filesystem";
  server.description = "Secure file operations with configurable access controls.";
  server.version = "0.6.2";
  server.repositoryURL = "https://github.com/modelcontextprotocol/servers";
  server.package =
      InstallablePackage{"npm", "@modelcontextprotocol/server-filesystem",         "0.6.2",
                         "npx", {"-y", "@modelcontextprotocol/server-filesystem"}, {}};
  server.author = "modelcontextprotocol";
  return server;
}

// The Discover section with the inspector of `server`, as the Discover screen will show it once
// it routes the selected registry server here. Returns the inspector, or none without the
// shell's catalog.
DiscoverInspector* showRegistryServer(AppWindow& window, const RegistryServer& server) {
  auto& main = window.showMainContent();
  auto* shell = window.context().shell;
  if (!shell || !shell->catalog) return nullptr;
  DiscoverInspector::Services services{
      shell->servers, shell->vault, *shell->catalog, window.context().imageCache, {}};
  main.setInspector(InspectorRoute::Kind::registryServer,
                    {[services, server](const InspectorRoute&) -> QWidget* {
                       return new DiscoverInspector(services, server);
                     },
                     [server](QWidget* inspector, const InspectorRoute&) {
                       static_cast<DiscoverInspector*>(inspector)->setServer(server);
                     },
                     {},
                     {}});
  main.appModel().setCurrentSection(AppSection::discover);
  main.appModel().setDiscoverSource(DiscoverSource::mcp);
  main.appModel().setSelectedRegistryServer(server.name);
  main.appModel().setInspectorVisible(true);
  return main.findChild<DiscoverInspector*>(QStringLiteral("discoverInspector"));
}

}  // namespace

void registerDiscoverScreens() {
  ScreenCatalog::add("inspector.registry-server", [](AppWindow& window) {
    auto* inspector = showRegistryServer(window, discoverShotLocal());
    if (!inspector) return;
    inspector->model().setValue("SKYLINE_ACCOUNT_ID", "acct_48213");
    inspector->model().setValue("SKYLINE_WEBHOOK_SECRET", "whsec_shot");
  });
  ScreenCatalog::add("inspector.registry-server-remote",
                     [](AppWindow& window) { showRegistryServer(window, discoverShotRemote()); });
  ScreenCatalog::add("inspector.registry-server-installed", [](AppWindow& window) {
    showRegistryServer(window, discoverShotInstalled());
  });
}

}  // namespace varno
