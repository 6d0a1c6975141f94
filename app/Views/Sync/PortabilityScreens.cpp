#include "Views/Sync/PortabilityScreens.hpp"

#include <QCoreApplication>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "Managers/Onboarding/OnboardingSafety.hpp"
#include "Managers/Support/BackgroundWork.hpp"
#include "QuorlMCPStore/Files/HomeFolder.hpp"
#include "Sync/CloudFolder.hpp"
#include "Sync/SetupExporter.hpp"
#include "ViewModels/Sync/SetupPortability.hpp"
#include "Views/Onboarding/RecoverySection.hpp"
#include "Views/Settings/SettingsWindow.hpp"
#include "Views/Shell/AppWindow.hpp"
#include "Views/Shell/OverlayHost.hpp"
#include "Views/Shell/ScreenCatalog.hpp"
#include "Views/Sync/ExportSheet.hpp"
#include "Views/Sync/ImportSheet.hpp"

namespace varno {
namespace {

namespace fs = std::filesystem;

// A pack name of 80 characters, longer than any header or footer has room for.
const std::string kLongPackName =
    "WORKSTATION-MEMORY-WAREHOUSE-MONITOR-MAILROOM-MIDWINTER-MIGRATION-MCPS.varnopack";

// The snapshot onboarding takes, from the live home. A home it cannot be taken from still shows
// its screen (without a snapshot) rather than ending the program; the reason goes to standard
// error.
void captureForScreen() {
  try {
    OnboardingSafety::capture(OnboardingSafety::liveEnv());
  } catch (const std::exception& error) {
    std::cerr << (std::string("Couldn't back up the current setup: ") + error.what() + "\n");
  }
}

// Claude Code and Codex wired to the router beside the fixture's Cursor, and a store whose removal
// of routing has each kind of thing to tell first: a secret the vault holds (written in plain
// text), one it does not hold, an agent's remote whose url needs a secret, a server switched off.
void wireForRemovalScreen() {
  const fs::path home = homeFolder();
  const std::string router = (home / ".agent/bin/quorl-mcp-router").string();
  std::ofstream(home / ".claude.json")
      << R"({"mcpServers": {"sentry": {"command": "npx", "args": ["-y", "@sentry/mcp-server"]},)"
      << R"( "varno": {"command": ")" << router << R"("}}})";
  fs::create_directories(home / ".codex");
  std::ofstream(home / ".codex/config.toml")
      << "[mcp_servers.varno]\ncommand = \"" << router << "\"\n";
  const fs::path store = home / ".agent/router_config.json";
  nlohmann::json config = nlohmann::json::parse(std::ifstream(store), nullptr, false);
  if (!config.is_object()) return;
  config["mcpServers"]["sentry-issues"] = {
      {"command", "npx"},
      {"args", {"-y", "@sentry/mcp-server"}},
      {"env", {{"SENTRY_AUTH_TOKEN", "${vault:SENTRY_AUTH_TOKEN}"}}}};
  config["mcpServers"]["notes-remote"] = {
      {"url", "https://notes.example.com/mcp?key=${vault:NOTES_API_KEY}"}};
  std::ofstream(store) << config.dump(2);
  std::ofstream(home / ".agent/agent_added_servers.json")
      << R"({"postgres": {}, "notes-remote": {"host": "notes.example.com"}})";
}

// The settings window on its Sync tab; the application window steps aside.
SettingsWindow& showSyncTab(AppWindow& window) {
  window.hide();
  window.openSettings();
  SettingsWindow& settings = *window.settingsWindow();
  settings.showTab(SettingsTab::sync);
  return settings;
}

// Lets the sheets' workers hand over what they did and the views follow.
void settle(AppWindow& window) {
  if (SetupPortability* portability = window.context().portability) {
    portability->work.waitForWorkers();
  }
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

PortableServer packServer(const std::string& name, Transport transport,
                          const std::vector<std::string>& secrets,
                          Portability portability = Portability::portable()) {
  PortableServer server;
  server.name = name;
  server.transport = std::move(transport);
  for (const auto& secret : secrets) {
    auto& values = server.transport.kind == Transport::Kind::remote ? server.headers : server.env;
    values.emplace(secret, ConfigValue::secretRef(secret));
  }
  server.portability = std::move(portability);
  return server;
}

// A teammate's pack: two portable servers, one that runs only on its maker's computer, a remote
// one, three secrets, rules and a skill; with `readsEnvironment`, one more server whose header
// reads a variable of the environment.
fs::path writeTeamPack(AppWindow& window, bool readsEnvironment = false) {
  PortableSetup setup;
  setup.servers = {
      packServer("github", Transport::local("github-mcp-server", {"stdio"}), {"GITHUB_TOKEN"}),
      packServer("analytics-db", Transport::local("postgres-mcp", {"--read-only"}),
                 {"DATABASE_URL"}),
      packServer("release-scripts", Transport::local("/Users/ana/tools/release-mcp", {}), {},
                 Portability::localOnly(PortableServer::kAbsolutePathReason)),
      packServer("linear", Transport::remote("https://mcp.linear.app/sse"), {"LINEAR_API_KEY"})};
  if (readsEnvironment) {
    PortableServer jira =
        packServer("jira", Transport::remote("https://mcp.atlassian.com/v1/sse"), {});
    jira.headers.emplace("Authorization", ConfigValue::literal("Bearer ${env:JIRA_TOKEN}"));
    setup.servers.push_back(std::move(jira));
  }
  setup.requiredSecrets = PortableSetup::requiredSecretsIn(
      setup.servers, {{"DATABASE_URL", "Read-only replica of the analytics database"}});
  setup.rules = {{"commit-style.md", "# Commit style\n", true, true},
                 {"review-checklist.md", "# Review checklist\n", true, false}};
  setup.skills = {{"changelog-writer.md", "# Changelog writer\n", true, false, std::nullopt}};
  const fs::path pack = homeFolder() / "Downloads" / kLongPackName;
  fs::create_directories(pack.parent_path());
  window.context().portability->exporter.write(setup, false, pack);
  return pack;
}

ImportSheet* showImport(AppWindow& window, const fs::path& pack) {
  SettingsWindow& settings = showSyncTab(window);
  if (!ImportSheet::present(*settings.overlayHost(), window.context(), pack)) return nullptr;
  auto* sheet = dynamic_cast<ImportSheet*>(settings.overlayHost()->content());
  settle(window);
  return sheet;
}

ExportSheet* showExport(AppWindow& window) {
  SettingsWindow& settings = showSyncTab(window);
  if (!ExportSheet::present(*settings.overlayHost(), window.context())) return nullptr;
  return dynamic_cast<ExportSheet*>(settings.overlayHost()->content());
}

}  // namespace

void registerPortabilityScreens() {
  ScreenCatalog::add("settings.sync", [](AppWindow& window) { showSyncTab(window); });
  // At the window's minimum size, with a shared folder deep in the home folder.
  ScreenCatalog::add("settings.sync-minimum", [](AppWindow& window) {
    const fs::path folder =
        homeFolder() / "Sync" / "Nextcloud Workspace" / "Engineering Team Shared" / "Varno Setup";
    fs::create_directories(folder);
    window.context().defaults.setString(CloudFolder::kFolderKey, folder.string());
    SettingsWindow& settings = showSyncTab(window);
    settings.resize(settings.minimumSize());
  });
  ScreenCatalog::add("sheet.export", [](AppWindow& window) { showExport(window); });
  ScreenCatalog::add("sheet.export-done", [](AppWindow& window) {
    ExportSheet* sheet = showExport(window);
    if (!sheet) return;
    sheet->model().setIncludeIcons(false);
    sheet->model().save(homeFolder() / "Documents" / kLongPackName);
    settle(window);
  });
  ScreenCatalog::add("sheet.import", [](AppWindow& window) {
    if (!window.context().portability) return;
    showImport(window, writeTeamPack(window));
  });
  ScreenCatalog::add("sheet.import-report", [](AppWindow& window) {
    if (!window.context().portability) return;
    if (ImportSheet* sheet = showImport(window, writeTeamPack(window))) {
      // The remote server stays out, so the report has both groups.
      sheet->model().setServerTicked("linear", false);
      sheet->model().runImport();
      settle(window);
    }
  });
  // A server that reads the environment can't be ticked; with "linear" unticked its key is not
  // asked for.
  ScreenCatalog::add("sheet.import-environment", [](AppWindow& window) {
    if (!window.context().portability) return;
    if (ImportSheet* sheet = showImport(window, writeTeamPack(window, true))) {
      sheet->model().setServerTicked("linear", false);
      settle(window);
    }
  });
  ScreenCatalog::add("sheet.import-environment-report", [](AppWindow& window) {
    if (!window.context().portability) return;
    if (ImportSheet* sheet = showImport(window, writeTeamPack(window, true))) {
      sheet->model().runImport();
      settle(window);
    }
  });
  ScreenCatalog::add("sheet.import-unreadable", [](AppWindow& window) {
    const fs::path notes = homeFolder() / "Downloads" / kLongPackName;
    fs::create_directories(notes.parent_path());
    std::ofstream(notes) << "Meeting notes, not a pack.\n";
    showImport(window, notes);
  });
  // After a restore of the snapshot onboarding took: the section's green outcome, scrolled into
  // view.
  ScreenCatalog::add("settings.sync-restored", [](AppWindow& window) {
    captureForScreen();
    SettingsWindow& settings = showSyncTab(window);
    auto* section = dynamic_cast<RecoverySection*>(
        settings.findChild<QWidget*>(QStringLiteral("recoverySection")));
    if (!section) return;
    section->model().requestRestore();
    section->model().confirmRestore();
    section->refresh();
    QCoreApplication::processEvents();
    QWidget* pane = settings.findChild<QWidget*>(QStringLiteral("syncPane"));
    if (auto* form = pane ? pane->findChild<QScrollArea*>() : nullptr) {
      form->verticalScrollBar()->setValue(form->verticalScrollBar()->maximum());
    }
  });
  // "Use Varno setup without routing" asks first, naming what it will write in plain text, what it
  // can't fill in and what it will leave out.
  ScreenCatalog::add("confirm.remove-routing", [](AppWindow& window) {
    wireForRemovalScreen();
    captureForScreen();
    SettingsWindow& settings = showSyncTab(window);
    if (auto* eject = settings.findChild<QPushButton*>(QStringLiteral("recoveryEjectButton"))) {
      eject->click();
    }
  });
  // With the snapshot onboarding takes, "Restore my original setup" asks first.
  ScreenCatalog::add("confirm.restore-original", [](AppWindow& window) {
    captureForScreen();
    SettingsWindow& settings = showSyncTab(window);
    if (auto* restore = settings.findChild<QPushButton*>(QStringLiteral("recoveryRestoreButton"))) {
      restore->click();
    }
  });
}

}  // namespace varno
