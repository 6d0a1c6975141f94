/*
 * Runs the application's real services over files in a temporary home and checks that the managers
 * they connect act on one another: deletes reach the trash and come back, recorded links steer
 * restore and uninstall, server changes reach a wired client, and the main window finds a screen
 * for each section. The managers are process-wide singletons, so each body runs in its own process
 * and starts with fresh ones. A body writes the store's files first, then builds the services and
 * runs the startup sequence. Managers post follow-up work to the main thread, so settle() comes
 * between a change and the check of its effect.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "Managers/Onboarding/OnboardingSafety.hpp"
#include "Managers/Rules/SystemRuleManager.hpp"
#include "Managers/Servers/MCPServerManager.hpp"
#include "Managers/Skills/AgentSkillManager.hpp"
#include "Managers/Skills/SkillsInjector.hpp"
#include "Managers/Trash/TrashManager.hpp"
#include "Managers/Uninstall/UninstallCoordinator.hpp"
#include "Managers/Watching/StoreWatcher.hpp"
#include "Managers/Wiring/WiringManager.hpp"
#include "Shell/InOwnProcess.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "Views/Shell/AppServices.hpp"
#include "Views/Shell/AppWindow.hpp"
#include "Views/Shell/MainWindowView.hpp"
#include "Views/Shell/ShellManagers.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

// Binary mode keeps the bytes as they are for exact comparison. A missing file reads as an empty
// string, not as an error.
std::string readBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Creates missing parent folders and replaces what the file held. The temporary stream closes at
// the end of the statement, so the content can be read back as soon as this returns.
void writeBytes(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

// Lets the main thread's dispatcher run what the managers posted.
void settle() {
  // Several rounds, because work run in one round may post more for the next. It does not wait for
  // other threads: what they post later is not covered.
  for (int round = 0; round < 5; ++round) QApplication::processEvents();
}

// The application's services as main() makes them, over a temporary home, each test's body in
// a process of its own (inOwnProcess).
class AppServicesWiringTest : public testing::TemporaryHomeTest {
 protected:
  static void inOwnProcess(const std::function<void()>& body) { testing::inOwnProcess(body); }

  // The pointer leads into the shared manager's own list and holds only until that list changes,
  // so take the id from it before deleting. Null when no server has the name.
  static const MCPServer* serverNamed(const std::string& name) {
    for (const auto& server : MCPServerManager::shared().servers()) {
      if (server.name == name) return &server;
    }
    return nullptr;
  }
};

TEST_F(AppServicesWiringTest, EverySharedServiceIsThereAndDeletesGoToTheTrashAndBack) {
  inOwnProcess([this] {
    const fs::path agent = home_ / ".agent";
    // Compared byte for byte at the end, down to the spaces before the colons: a restore that
    // wrote equal JSON in another layout would fail.
    const std::string config =
        "{\n  \"mcpServers\" : {\n    \"files\" : {\n      \"command\" : \"npx\"\n    }\n  }\n}\n";
    const std::string skill = "---\nname: Release Notes\nactive: true\n---\n\n# Release Notes\n";
    const std::string rule = "# Tone\n\nBe brief.\n";
    writeBytes(agent / "router_config.json", config);
    writeBytes(agent / "skills" / "release-notes.md", skill);
    writeBytes(agent / "rules" / "tone.md", rule);

    AppServices services;
    services.runStartupSequence();
    AppContext& context = services.context();
    settle();

    ASSERT_NE(context.shell, nullptr);
    const ShellManagers& shell = *context.shell;
    // Compares addresses, not contents: a second manager with equal data would miss the changes
    // made through the shared one.
    EXPECT_EQ(&shell.servers, &MCPServerManager::shared());
    EXPECT_EQ(&context.trash, &TrashManager::shared());
    EXPECT_NE(shell.catalog, nullptr);
    EXPECT_NE(shell.skillCatalog, nullptr);
    EXPECT_NE(shell.skillStacks, nullptr);
    EXPECT_NE(shell.skillsInjector, nullptr);
    EXPECT_NE(shell.rulesInjector, nullptr);
    EXPECT_NE(shell.broker, nullptr);
    EXPECT_NE(shell.auditLog, nullptr);
    EXPECT_NE(shell.vaultFeature, nullptr);
    EXPECT_NE(context.updater, nullptr);
    EXPECT_NE(context.imageCache, nullptr);
    EXPECT_NE(context.feedback, nullptr);
    EXPECT_NE(context.loginItem, nullptr);
    EXPECT_NE(context.backups, nullptr);
    EXPECT_NE(context.setupSync, nullptr);
    EXPECT_NE(context.portability, nullptr);
    // Only checks that a factory is set; calling it is left to the uninstall tests.
    EXPECT_TRUE(context.makeUninstall);
    EXPECT_TRUE(StoreWatcher::shared().isStarted());
    // "Needs auth" asks the vault the screens show.
    EXPECT_EQ(shell.servers.vaultSecrets(), &shell.vault);

    // One of each through the shared managers, as the screens delete them.
    const MCPServer* files = serverNamed("files");
    ASSERT_NE(files, nullptr);
    shell.servers.deleteServer(files->id);
    // The skill is found by the title in its front matter, the rule further down by its file name.
    const auto releaseNotes =
        std::find_if(shell.skills.skills().begin(), shell.skills.skills().end(),
                     [](const AgentSkill& s) { return s.title == "Release Notes"; });
    ASSERT_NE(releaseNotes, shell.skills.skills().end());
    shell.skills.deleteSkill(releaseNotes->id);
    const auto tone = std::find_if(shell.rules.rules().begin(), shell.rules.rules().end(),
                                   [](const SystemRule& r) { return r.filename == "tone.md"; });
    ASSERT_NE(tone, shell.rules.rules().end());
    shell.rules.deleteRule(tone->id);
    settle();

    EXPECT_EQ(serverNamed("files"), nullptr);
    EXPECT_FALSE(fs::exists(agent / "skills" / "release-notes.md"));
    EXPECT_FALSE(fs::exists(agent / "rules" / "tone.md"));
    EXPECT_EQ(context.trash.items().size(), 3u);
    std::size_t records = 0;
    for (const auto& entry : fs::directory_iterator(agent / ".trash")) {
      // The comparison adds 0 or 1, so only .json records count and whatever else lies in the
      // trash folder is passed over. Three deletes must give 3.
      records += entry.path().extension() == ".json";
    }
    EXPECT_EQ(records, 3u);

    // A copy, since restoring takes items out of the trash's own list while the loop runs.
    const auto trashed = context.trash.items();
    for (const auto& item : trashed) context.trash.restore(item.id);
    settle();
    EXPECT_TRUE(context.trash.items().empty());
    EXPECT_NE(serverNamed("files"), nullptr);
    EXPECT_EQ(readBytes(agent / "router_config.json"), config);
    EXPECT_EQ(readBytes(agent / "skills" / "release-notes.md"), skill);
    EXPECT_EQ(readBytes(agent / "rules" / "tone.md"), rule);
  });
}

// The links the application's own skills sync makes are recorded as it makes them, so the
// restore and the uninstall, run as the application runs them, tell the user's changed copy of
// a linked skill (its SKILL.md carries the managed line) from the application's link.
TEST_F(AppServicesWiringTest, TheUsersCopyOfALinkedSkillOutlivesTheRestoreAndTheUninstall) {
  inOwnProcess([this] {
    writeBytes(home_ / ".agent/skills/deploy.md",
               "---\nname: Deploy\nactive: true\n---\n\n# Deploy\n");
    fs::create_directories(home_ / ".claude");
    AppServices services;
    services.runStartupSequence();
    settle();
    SkillsInjector& injector = *services.context().shell->skillsInjector;
    // Taken before the copy below exists, so to the restore that copy is something added after the
    // snapshot.
    OnboardingSafety::capture(OnboardingSafety::liveEnv());

    const auto claude = SkillTarget::all()[0];
    const auto link = claude.skillsDir / "deploy";
    const auto copy = claude.skillsDir / "deploy-mine";
    // An ASSERT in here leaves only the lambda, not the test body. It is called twice and needs
    // `deploy-mine` to be absent each time, as fs::copy without an overwrite option fails on files
    // already there.
    const auto copyAndChange = [&] {
      injector.inject(claude);
      ASSERT_TRUE(fs::is_symlink(link));
      // Without copy_symlinks the link is followed, so the copy is a real folder and the line
      // appended next does not reach the linked skill.
      fs::copy(link, copy, fs::copy_options::recursive);
      writeBytes(copy / "SKILL.md", readBytes(copy / "SKILL.md") + "Staging first.\n");
    };
    copyAndChange();
    const std::string changed = readBytes(copy / "SKILL.md");
    // The copy carries the managed line too, so that line alone cannot tell it from the
    // application's own.
    ASSERT_NE(changed.find("x-varno-managed: true"), std::string::npos);

    const auto report = OnboardingSafety::restore(OnboardingSafety::liveEnv());
    ASSERT_TRUE(report.keptIn);
    // The restore moves the user's copy aside unchanged, while the link, which can be made again,
    // is not kept.
    EXPECT_EQ(readBytes(*report.keptIn / ".claude/skills/deploy-mine/SKILL.md"), changed);
    // symlink_status looks at the link itself. A plain exists() follows it and would report a
    // dangling link as absent.
    EXPECT_FALSE(fs::exists(fs::symlink_status(*report.keptIn / ".claude/skills/deploy")));

    // Sets up the same state again, now that the restore has cleared the copy away; its text
    // equals `changed`, which the last check relies on.
    copyAndChange();
    UninstallCoordinator uninstall(UninstallCoordinator::applicationCollaborators());
    uninstall.run();
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    // Unlike the restore, the uninstall leaves the copy where it is.
    EXPECT_EQ(readBytes(copy / "SKILL.md"), changed);
  });
}

// A variable a server now names reaches the router entry of a wired client in one pass once the
// changes of the moment are over (the load, then its tools), from the configuration as saved.
TEST_F(AppServicesWiringTest, AServersNewVariableReachesAWiredClientOnceTheChangesAreOver) {
  inOwnProcess([this] {
    const fs::path agent = home_ / ".agent";
    const fs::path codex = home_ / ".codex" / "config.toml";
    writeBytes(agent / "router_config.json", R"({"mcpServers": {"files": {"command": "npx"}}})");
    // A setting of the user's own, so the client has a configuration before it is wired.
    writeBytes(codex, "model = \"o3\"\n");
    // What a client's entry starts: only its place counts here.
    writeBytes(agent / "bin" / "quorl-mcp-router", "#!/bin/sh\n");

    AppServices services;
    services.runStartupSequence();
    AppContext& context = services.context();
    settle();
    WiringManager& wiring = context.shell->wiring;
    const auto profile = std::find_if(wiring.profiles().begin(), wiring.profiles().end(),
                                      [](const ClientProfile& each) { return each.id == "Codex"; });
    ASSERT_NE(profile, wiring.profiles().end());
    ASSERT_EQ(wiring.wire(*profile).importError, std::nullopt);
    settle();
    const std::string wired = readBytes(codex);
    ASSERT_NE(wired.find("[mcp_servers.varno]"), std::string::npos) << wired;
    // The only server names no variable yet, so the entry must not list one.
    EXPECT_EQ(wired.find("env_vars"), std::string::npos) << wired;

    writeBytes(agent / "router_config.json",
               R"({"mcpServers": {"files": {"command": "npx",
                                            "env": {"DIR": "${env:WORK_DIR}"}}}})");
    context.shell->servers.loadServers();
    // Must stand before settle(): the load itself leaves the client's file alone, and the rewrite
    // comes with the posted work.
    EXPECT_EQ(readBytes(codex), wired);
    settle();
    // The name is taken from inside the reference: "${env:WORK_DIR}" under the key DIR gives
    // WORK_DIR, not DIR.
    EXPECT_NE(readBytes(codex).find("env_vars = [\"WORK_DIR\"]"), std::string::npos)
        << readBytes(codex);
  });
}

// Every section has its screen and the inspectors of the listed items are built: a section or an
// inspector the services leave out would show nothing.
TEST_F(AppServicesWiringTest, TheMainWindowOverTheServicesShowsNoPlaceholder) {
  inOwnProcess([this] {
    const fs::path agent = home_ / ".agent";
    writeBytes(agent / "router_config.json", R"({"mcpServers": {"files": {"command": "npx"}}})");
    writeBytes(agent / "skills" / "release-notes.md", "# Release Notes\n");
    writeBytes(agent / "rules" / "tone.md", "# Tone\n");

    AppServices services;
    services.runStartupSequence();
    AppContext& context = services.context();
    // Marks the user as past onboarding before the window is built, since everything below needs
    // its main view.
    context.defaults.setBoolean("VarnoDidOnboardV1", true);
    AppWindow window(context);
    window.show();
    settle();
    MainWindowView* main = window.mainView();
    ASSERT_NE(main, nullptr);

    // Goes through the full list of sections, so one added there later is checked here as well.
    for (const auto section : allAppSections) {
      main->appModel().setCurrentSection(section);
      settle();
      ASSERT_NE(main->sectionView(section), nullptr) << title(section);
      EXPECT_TRUE(main->sectionView(section)->isVisible()) << title(section);
    }

    const auto& shell = *context.shell;
    // Returns the name of the first visible widget in the slot ending in "Inspector", such as
    // "serverInspector". It settles first so that a new selection can show, and gives an empty
    // string when none is visible, which fails the comparison.
    const auto shownInspector = [&] {
      settle();
      for (auto* child : main->inspectorSlot()->findChildren<QWidget*>()) {
        if (child->isVisible() && !child->objectName().isEmpty() &&
            child->objectName().endsWith(QStringLiteral("Inspector"))) {
          return child->objectName();
        }
      }
      return QString();
    };
    main->appModel().setCurrentSection(AppSection::servers);
    main->appModel().setSelectedServerID(shell.servers.servers().at(0).id);
    EXPECT_EQ(shownInspector(), "serverInspector");
    main->appModel().setCurrentSection(AppSection::skills);
    // Any listed skill would do, as only the kind of inspector is compared.
    main->appModel().setSelectedSkillID(shell.skills.skills().back().id);
    EXPECT_EQ(shownInspector(), "skillInspector");
    main->appModel().setCurrentSection(AppSection::rules);
    main->appModel().setSelectedRuleID(shell.rules.rules().at(0).id);
    EXPECT_EQ(shownInspector(), "ruleInspector");
    // Lets a harvest still under way finish before the window and then the services are destroyed
    // at the end of the body.
    main->refreshAll().waitForHarvest();
  });
}

}  // namespace
}  // namespace varno
