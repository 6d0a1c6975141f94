/*
 * Registers named screens that put the Discover section and its inspectors into fixed states for
 * screenshots. Each screen's function gets the window, brings up the main content and then drives
 * the app model: tab, view mode, search text, selection and inspector. Server inspectors are
 * filled from servers built here. The screens with answered searches and the skill group ones
 * first point the shell at clients that draw on canned replies, and that swap has to precede the
 * change that triggers a request. showDiscover also renews the landing caches before anything is
 * shown.
 */
#include "Views/Discover/DiscoverScreens.hpp"

#include <QLineEdit>
#include <QTimer>
#include <mutex>
#include <string>

#include "Managers/Network/HttpGet.hpp"
#include "Managers/Registry/RegistryCache.hpp"
#include "Managers/Registry/RegistryClient.hpp"
#include "Managers/Skills/SkillsCache.hpp"
#include "Managers/Skills/SkillsRegistryClient.hpp"
#include "Support/Endpoints.hpp"
#include "Views/Discover/DiscoverInspector.hpp"
#include "Views/Discover/DiscoverView.hpp"
#include "Views/Discover/SkillGroupInspector.hpp"
#include "Views/Shell/AppContext.hpp"
#include "Views/Shell/AppWindow.hpp"
#include "Views/Shell/MainWindowView.hpp"
#include "Views/Shell/ScreenCatalog.hpp"
#include "Views/Shell/ShellManagers.hpp"

namespace varno {
namespace {

// Takes the description last, while EnvRequirement has it second. The two flags are neighbours of
// the same type, so swapping required and secret would still compile.
EnvRequirement discoverShotEnv(std::string name, bool required, bool secret,
                               std::optional<std::string> defaultValue, std::string description) {
  return EnvRequirement{std::move(name), std::move(description), required, secret,
                        std::move(defaultValue)};
}

// A local package whose key the fixture's vault holds, with a description long enough to wrap
// over several lines.
RegistryServer discoverShotLocal() {
  RegistryServer server;
  // The id and the name are the same string; showRegistryServer selects by the name.
  server.id = server.name = "io.github.skyline/weather-mcp";
  server.title = "Skyline Weather";
  server.description =
      "Current conditions, hourly and ten-day forecasts, severe-weather alerts and historical "
      "observations for any city or coordinate, with air quality, pollen counts and marine "
      "conditions where available. Answers in metric or imperial units and caches responses for "
      "ten minutes to stay within the free tier.";
  server.version = "2.3.1";
  server.repositoryURL = "https://github.com/skyline/weather-mcp";
  // Only the package is set, not a remote, which makes this the local case. Its four requirements
  // cover a required secret, a required plain value, an optional secret and an optional value with
  // a default.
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

// The remote counterpart: an endpoint in place of a package, with its requirements named after
// HTTP headers, one required and secret, one optional. isRemoteOnly is set by hand here and has to
// agree with the missing package.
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
  // The last braces are an empty requirement list, so this server asks for no values.
  server.package =
      InstallablePackage{"npm", "@modelcontextprotocol/server-filesystem",         "0.6.2",
                         "npx", {"-y", "@modelcontextprotocol/server-filesystem"}, {}};
  server.author = "modelcontextprotocol";
  return server;
}

// The Discover section with the inspector of `server`, made from this copy of it so the shot
// shows exactly these fields; the fixture's landing lists a server of each name used here, so
// the selection is one the section holds. Returns the inspector, or none without the shell's
// catalog.
DiscoverInspector* showRegistryServer(AppWindow& window, const RegistryServer& server) {
  auto& main = window.showMainContent();
  auto* shell = window.context().shell;
  // The catalog is dereferenced just below, so both pointers are checked first. The main content
  // has been shown by then even when this returns null.
  if (!shell || !shell->catalog) return nullptr;
  DiscoverInspector::Services services{
      shell->servers, shell->vault, *shell->catalog, window.context().imageCache, {}};
  // The functions are in place before the model changes below select the server and show the
  // inspector. They capture services and server by value, because the callers pass a temporary
  // server that is gone once this function has returned, while the functions may run later.
  main.setInspector(InspectorRoute::Kind::registryServer,
                    {[services, server](const InspectorRoute&) -> QWidget* {
                       return new DiscoverInspector(services, server);
                     },
                     [server](QWidget* inspector, const InspectorRoute&) {
                       // The cast relies on the inspector handed in being one that the function
                       // above made.
                       static_cast<DiscoverInspector*>(inspector)->setServer(server);
                     },
                     {},
                     {}});
  main.appModel().setCurrentSection(AppSection::discover);
  main.appModel().setDiscoverSource(DiscoverSource::mcp);
  main.appModel().setSelectedRegistryServer(server.name);
  main.appModel().setInspectorVisible(true);
  // Looked up by object name, so it is null when no such inspector exists yet; a caller that goes
  // on to use it must check.
  return main.findChild<DiscoverInspector*>(QStringLiteral("discoverInspector"));
}

// The answers the Discover screens' searches and installs get in screenshots, so no shot asks a
// real service: a registry page for "weather", two repositories for "pdf", and the SKILL.md of
// one skill (every other file is missing).
class DiscoverShotHttp final : public HttpGet {
 public:
  // Matches on parts of the URL and ignores the host, and the first match wins. The skills search
  // path is tested before the looser "search=", so a skills URL that also had such a parameter
  // would still get skill rows.
  HttpReply get(const std::string& url, const HttpRequestLimits&, std::stop_token) override {
    if (url.find("/api/search") != std::string::npos) return {200, skillsRows()};
    if (url.find("search=") != std::string::npos) return {200, registryPage()};
    if (url.find("pdf-redact/SKILL.md") != std::string::npos) {
      return {200,
              "---\nname: PDF Redact\ndescription: Black out names, numbers and addresses in a "
              "PDF.\n---\n# PDF Redact\n\nFind personal data and cover it before sharing.\n"};
    }
    // Any other file gets a 404, among them the SKILL.md of pdf-forms, on which the finished
    // install screen depends for its failed skill.
    return {404, ""};
  }

 private:
  // Pastes its arguments into JSON without escaping them, so the texts must not hold quotes or
  // backslashes. env is raw JSON for the inside of an array: an empty string gives an empty list.
  // With a remote the entry gets "remotes" in place of "packages", and env is not used.
  static std::string registryEntry(const std::string& name, const std::string& title,
                                   const std::string& description, const std::string& env,
                                   const std::string& remote = "") {
    std::string server = R"({"server": {"name": ")" + name + R"(", "title": ")" + title +
                         R"(", "description": ")" + description + R"(", "version": "1.4.0")";
    if (remote.empty()) {
      server += R"(, "packages": [{"registryType": "npm", "identifier": ")" + name +
                R"(", "environmentVariables": [)" + env + "]}]";
    } else {
      server += R"(, "remotes": [{"type": "streamable-http", "url": ")" + remote + R"("}])";
    }
    // Closes the server object and the entry around it, both left open by the first string.
    return server + "}}";
  }
  static std::string registryPage() {
    const std::string key =
        R"({"name": "WEATHER_KEY", "description": "API key", "isRequired": true, "isSecret": true})";
    return R"({"servers": [)" +
           registryEntry("io.github.skyline/weather-mcp", "Skyline Weather",
                         "Forecasts, alerts and observations for any city or coordinate.", key) +
           "," +
           registryEntry("io.github.openmeteo/weather", "Open Weather Data",
                         "Free weather data without a key, from public national services.", "") +
           "," +
           registryEntry("com.stormwatch/mcp", "Stormwatch",
                         "Severe-weather alerts pushed to your agent as they are issued.", "",
                         "https://mcp.stormwatch.example.com/mcp") +
           "," +
           registryEntry("io.github.agro/field-weather", "Field Weather",
                         "Soil temperature, rainfall and frost warnings for farm fields.", key) +
           "]}";
  }
  // The id is the source and the skill id joined by a slash, as in
  // "acme-labs/pdf-skills/pdf-forms". The install count is written as a bare number, not as a
  // string.
  static std::string skillsRow(const std::string& source, const std::string& skillId,
                               const std::string& name, long installs) {
    return R"({"id": ")" + source + "/" + skillId + R"(", "skillId": ")" + skillId +
           R"(", "name": ")" + name + R"(", "installs": )" + std::to_string(installs) +
           R"(, "source": ")" + source + R"("})";
  }
  // Three of the four rows share a source, but the docsmith row stands between them, and 999
  // installs come after 730. Grouping therefore cannot count on neighbouring rows, nor on rows
  // sorted by installs.
  static std::string skillsRows() {
    return R"({"skills": [)" + skillsRow("acme-labs/pdf-skills", "pdf-forms", "PDF Forms", 48210) +
           "," + skillsRow("acme-labs/pdf-skills", "pdf-redact", "PDF Redact", 1640) + "," +
           skillsRow("docsmith/office-skills", "pdf-to-slides", "PDF to Slides", 730) + "," +
           skillsRow("acme-labs/pdf-skills", "pdf-sign", "PDF Sign", 999) + "]}";
  }
};

// The clients the shots' searches and installs go through.
void useDiscoverShotClients(AppWindow& window) {
  // Static because the shell keeps plain pointers to the two clients after this function returns.
  // http comes first as both clients are built with it; statics are destroyed in reverse order, so
  // it also outlives them. Later calls set the same pointers again.
  static DiscoverShotHttp http;
  static RegistryClient registry("http://127.0.0.1:9/v0/servers", http, Endpoints::shared());
  static SkillsRegistryClient skills(Endpoints::shared(), http);
  if (auto* shell = window.context().shell) {
    shell->registryClient = &registry;
    shell->skillsClient = &skills;
  }
}

// The fixture home's landing caches, made two hours old: fresh, so no landing asks a service.
void freshenDiscoverLandings() {
  // Both caches get the same time. Only the time is changed, the loaded entries are saved back as
  // they were, and a cache that does not load is not created.
  const auto fetchedAt = std::chrono::system_clock::now() - std::chrono::hours(2);
  if (auto landing = RegistryCache::load()) {
    landing->fetchedAt = fetchedAt;
    RegistryCache::save(*landing);
  }
  if (auto landing = SkillsCache::load()) {
    landing->fetchedAt = fetchedAt;
    SkillsCache::save(*landing);
  }
}

// The Discover section on a tab with a search text and view mode, without its inspector.
MainWindowView& showDiscover(AppWindow& window, DiscoverSource tab, const std::string& text = "",
                             ViewMode mode = ViewMode::list, bool inspector = false) {
  // Done before the main content is brought up, so the landing finds the renewed times when it
  // reads its cache.
  freshenDiscoverLandings();
  auto& main = window.showMainContent();
  main.appModel().setInspectorVisible(inspector);
  main.appModel().setViewMode(mode);
  main.appModel().setDiscoverSource(tab);
  main.appModel().setCurrentSection(AppSection::discover);
  // The search text is set last, once the tab and the section it applies to are chosen. An empty
  // text is not set at all, so it does not clear one the model already has.
  if (!text.empty()) main.appModel().setSearchText(text);
  return main;
}

// The skills tab's landing with the group of `id` picked, its inspector shown.
SkillGroupInspector* showSkillGroup(AppWindow& window, const std::string& id) {
  // The clients are swapped before the skill group is selected, so what its inspector fetches is
  // answered from the canned replies.
  useDiscoverShotClients(window);
  auto& main = showDiscover(window, DiscoverSource::skills, "", ViewMode::list, true);
  main.appModel().setSelectedSkillGroup(id);
  return main.findChild<SkillGroupInspector*>(QStringLiteral("skillGroupInspector"));
}

}  // namespace

// The functions capture nothing, so they can run at any time after this returns. Each sets up its
// own state through the helpers and does not count on another screen having run first.
void registerDiscoverScreens() {
  ScreenCatalog::add("main.discover",
                     [](AppWindow& window) { showDiscover(window, DiscoverSource::mcp); });
  ScreenCatalog::add("main.discover-grid", [](AppWindow& window) {
    showDiscover(window, DiscoverSource::mcp, "", ViewMode::grid);
  });
  ScreenCatalog::add("main.discover-search", [](AppWindow& window) {
    // Has to come before showDiscover, which sets the search text and with it starts the search.
    useDiscoverShotClients(window);
    showDiscover(window, DiscoverSource::mcp, "weather", ViewMode::grid);
  });
  // The registry search goes to the closed address of the shots' environment.
  ScreenCatalog::add("main.discover-unavailable", [](AppWindow& window) {
    // useDiscoverShotClients is not called here, as its canned page would turn this into the
    // normal search results.
    showDiscover(window, DiscoverSource::mcp, "weather");
  });
  ScreenCatalog::add("main.discover-skills", [](AppWindow& window) {
    showDiscover(window, DiscoverSource::skills, "", ViewMode::grid);
  });
  ScreenCatalog::add("main.discover-skills-search", [](AppWindow& window) {
    useDiscoverShotClients(window);
    showDiscover(window, DiscoverSource::skills, "pdf");
  });
  ScreenCatalog::add("inspector.skill-group",
                     [](AppWindow& window) { showSkillGroup(window, "acme-labs/pdf-skills"); });
  // After an install of the two ticked skills, one of which has no SKILL.md.
  ScreenCatalog::add("inspector.skill-group-done", [](AppWindow& window) {
    if (auto* inspector = showSkillGroup(window, "acme-labs/pdf-skills")) {
      // pdf-redact gets its SKILL.md from the canned replies and the other skill a 404, so the
      // result shows one success and one failure.
      inspector->model().installSelected();
    }
  });
  ScreenCatalog::add("inspector.registry-server", [](AppWindow& window) {
    auto* inspector = showRegistryServer(window, discoverShotLocal());
    if (!inspector) return;
    // Fills two of the four values. The API key is left to the vault and the units to their
    // default of "metric".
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
