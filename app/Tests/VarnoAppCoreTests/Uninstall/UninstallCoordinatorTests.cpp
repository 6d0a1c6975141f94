#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <thread>

#include "Managers/Home/XdgAutostartLoginItem.hpp"
#include "Managers/Rules/ManagedRulesBlock.hpp"
#include "Managers/Uninstall/UninstallCoordinator.hpp"
#include "VarnoControlPlane/BackupStamp.hpp"
#include "VarnoTestSupport/FolderEntries.hpp"
#include "Wiring/WiringFixture.hpp"

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace varno {
namespace {

// A login item whose state and failure the test sets.
class FakeLoginItem final : public LoginItem {
 public:
  bool enabled = false;
  std::optional<std::string> failure;

  bool isEnabled() const override { return enabled; }
  void registerItem() override { enabled = true; }
  void unregisterItem() override {
    if (failure) throw std::runtime_error(*failure);
    enabled = false;
  }
};

const std::chrono::system_clock::time_point kRulesBackupTime =
    std::chrono::sys_days{std::chrono::year{2026} / 3 / 1} + std::chrono::hours{9};

// Wired clients, injected skills and rules under a temporary home, and a coordinator over them.
class UninstallTest : public testing::WiringTest {
 protected:
  void SetUp() override {
    WiringTest::SetUp();
    skillLibrary_ = std::make_unique<AgentSkillManager>(home_, guard_);
    skills_ = std::make_unique<SkillsInjector>(home_, *skillLibrary_, defaults_, dispatcher_);
    ruleLibrary_ = std::make_unique<SystemRuleManager>(home_, guard_);
    rules_ = std::make_unique<RulesInjector>(
        *ruleLibrary_, *skillLibrary_, defaults_, dispatcher_,
        RulesInjector::Options{std::nullopt, BackupRetention(5, std::chrono::hours(24 * 30),
                                                             [] { return kRulesBackupTime; })});
  }

  std::unique_ptr<UninstallCoordinator> makeCoordinator(LoginItem& loginItem) {
    return std::make_unique<UninstallCoordinator>(UninstallCoordinator::Collaborators{
        *manager_, *skills_, *rules_, loginItem, std::nullopt, std::nullopt});
  }

  static std::string block(const std::string& body) {
    return std::string(managedRulesBlock::kBeginMarker) + "\n" + body + "\n" +
           std::string(managedRulesBlock::kEndMarker) + "\n";
  }

  // Every entry under a folder with its content, link target or "folder".
  static std::map<std::string, std::string> tree(const fs::path& root) {
    std::map<std::string, std::string> entries;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
      const auto relative = fs::relative(it->path(), root).string();
      if (it->is_symlink()) {
        entries[relative] = "link:" + fs::read_symlink(it->path()).string();
      } else if (it->is_directory()) {
        entries[relative] = "folder";
      } else {
        entries[relative] = readFile(it->path());
      }
    }
    return entries;
  }

  SelfWriteGuard guard_;
  std::unique_ptr<AgentSkillManager> skillLibrary_;
  std::unique_ptr<SkillsInjector> skills_;
  std::unique_ptr<SystemRuleManager> ruleLibrary_;
  std::unique_ptr<RulesInjector> rules_;
  FakeLoginItem loginItem_;
};

TEST_F(UninstallTest, UndoesWiringSkillsRulesAndLoginItemAndLeavesTheStoreAlone) {
  // Clients' own files, in forms the application never writes, so any rewrite shows.
  const auto cursorFile = home_ / ".cursor/mcp.json";
  const std::string cursorOriginal =
      "{\"mcpServers\":{\"files\":{\"command\":\"npx\",\"args\":[\"files\"]}},\"theme\":1}\n";
  write(cursorFile, cursorOriginal);
  const auto codexFile = home_ / ".codex/config.toml";
  const std::string codexOriginal =
      "model = \"o3\"\n\n[mcp_servers.docs]\ncommand = \"docs-server\"\n";
  write(codexFile, codexOriginal);
  // Start on a fresh second, so the wiring and the uninstall share their backup stamp: the
  // uninstall's backup of the wired file then replaces the very backup it restores.
  std::this_thread::sleep_until(
      std::chrono::ceil<std::chrono::seconds>(std::chrono::system_clock::now()));
  manager_->wire(profile("Cursor"));
  manager_->wire(profile("Codex"));

  // The mirror, a managed link in two clients, and the user's own entries beside them.
  const auto mirror = home_ / ".agent/skills-rendered";
  write(mirror / "alpha/SKILL.md", "alpha");
  write(home_ / "dotfiles/mine/SKILL.md", "mine");
  fs::create_directories(home_ / ".claude/skills/own-folder");
  fs::create_symlink(mirror / "alpha", home_ / ".claude/skills/alpha");
  fs::create_symlink(home_ / "dotfiles/mine", home_ / ".claude/skills/mine");
  fs::create_directories(home_ / ".codex/skills");
  fs::create_symlink("../../.agent/skills-rendered/alpha", home_ / ".codex/skills/alpha");

  // A managed rules block between the user's text, and a rules file without one.
  const auto claudeRules = home_ / ".claude/CLAUDE.md";
  write(claudeRules, "# Mine\n\nKeep it short.\n\n" + block("stale rules") + "\n## Also mine\n");
  write(home_ / ".codex/AGENTS.md", "Codex notes\n");
  loginItem_.enabled = true;

  // The record of the copies Varno makes grows with every copy; the rest stays as it is.
  const auto storeTree = [this] {
    auto items = tree(home_ / ".agent");
    items.erase("backups/copies-made.txt");
    return items;
  };
  const auto agentBefore = storeTree();
  auto coordinator = makeCoordinator(loginItem_);
  EXPECT_EQ(coordinator->phase(), UninstallCoordinator::Phase::idle);
  EXPECT_EQ(
      coordinator->preview(),
      (UninstallPreview{
          {"Cursor", "OpenAI Codex"}, {"Claude Code", "OpenAI Codex"}, {"Claude Code"}, true}));
  std::vector<UninstallCoordinator::Phase> phases;
  coordinator->addObserver([&] { phases.push_back(coordinator->phase()); });

  coordinator->run();

  EXPECT_EQ(coordinator->phase(), UninstallCoordinator::Phase::done);
  EXPECT_THAT(phases,
              ElementsAre(UninstallCoordinator::Phase::running, UninstallCoordinator::Phase::done));
  ASSERT_TRUE(coordinator->report());
  EXPECT_EQ(
      *coordinator->report(),
      (UninstallReport{
          {"Cursor", "OpenAI Codex"}, {"Claude Code", "OpenAI Codex"}, {"Claude Code"}, true, {}}));

  // Wired and uninstalled within moments: each client has its own bytes back.
  EXPECT_EQ(read(cursorFile), cursorOriginal);
  EXPECT_EQ(read(codexFile), codexOriginal);
  EXPECT_FALSE(backupsOf(cursorFile).empty());

  EXPECT_FALSE(fs::exists(fs::symlink_status(home_ / ".claude/skills/alpha")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(home_ / ".codex/skills/alpha")));
  EXPECT_TRUE(fs::is_symlink(home_ / ".claude/skills/mine"));
  EXPECT_TRUE(fs::is_directory(home_ / ".claude/skills/own-folder"));
  EXPECT_EQ(read(home_ / "dotfiles/mine/SKILL.md"), "mine");

  // Only the block and its own line break go; the user's text keeps its bytes.
  // The line ending put before the block goes with it; the blank line typed below it stays.
  EXPECT_EQ(read(claudeRules), "# Mine\n\nKeep it short.\n\n## Also mine\n");
  EXPECT_EQ(backupsOf(claudeRules).size(), 1u);
  EXPECT_EQ(read(home_ / ".codex/AGENTS.md"), "Codex notes\n");
  EXPECT_TRUE(backupsOf(home_ / ".codex/AGENTS.md").empty());
  EXPECT_FALSE(loginItem_.enabled);

  EXPECT_EQ(storeTree(), agentBefore) << "the store is never touched";

  dispatcher_.runPending();
  EXPECT_EQ(manager_->statuses().at("Cursor"), WiringStatus::other);
}

// The user copied Varno's linked skill to change it; the copy's SKILL.md carries the managed
// line. Uninstall takes Varno's links and a folder byte for byte the mirror's (an earlier
// version's copy) and leaves every copy of the user's where it is, in every client's folder.
TEST_F(UninstallTest, TheUsersCopyOfAVarnoSkillStaysWhereItIs) {
  ASSERT_TRUE(skillLibrary_->installSkill("deploy", "Deploy.", {}, true, false));
  ASSERT_TRUE(skillLibrary_->installSkill("notes", "Notes.", {}, true, false));
  const auto mirror = home_ / ".agent/skills-rendered";
  const std::vector<std::string> clients = {"Claude Code", "OpenAI Codex", "Windsurf", "ZCode"};
  std::vector<SkillTarget> targets;
  for (const auto& target : SkillTarget::all(home_)) {
    if (target.mode != SkillTargetMode::sharedDir) continue;
    targets.push_back(target);
    fs::create_directories(target.baseDir);
    skills_->inject(target);
  }
  std::map<fs::path, std::string> users;
  for (const auto& target : targets) {
    const auto copy = target.skillsDir / "deploy-mine";
    fs::copy(target.skillsDir / "deploy", copy, fs::copy_options::recursive);
    users[copy / "SKILL.md"] = read(copy / "SKILL.md") + "Deploy to staging first.\n";
    write(copy / "SKILL.md", users[copy / "SKILL.md"]);
    fs::remove(target.skillsDir / "notes");
    fs::copy(mirror / "notes", target.skillsDir / "notes", fs::copy_options::recursive);
  }

  auto coordinator = makeCoordinator(loginItem_);
  EXPECT_EQ(coordinator->preview().injectedSkillTargets, clients);
  coordinator->run();

  EXPECT_EQ(coordinator->report()->skillsRemoved, clients);
  for (const auto& target : targets) {
    EXPECT_EQ(testing::folderEntries(target.skillsDir), std::vector<std::string>{"deploy-mine"})
        << target.id;
  }
  for (const auto& [file, bytes] : users) EXPECT_EQ(read(file), bytes) << file;
  EXPECT_FALSE(fs::exists(home_ / ".agent/backups/skills")) << "nothing of the user's moved";
}

TEST_F(UninstallTest, SecondRunLeavesClientsThatNoLongerStartTheRouterAlone) {
  const auto cursorFile = home_ / ".cursor/mcp.json";
  const std::string original = "{\"mcpServers\":{\"files\":{\"command\":\"npx\"}}}";
  write(cursorFile, original);
  manager_->wire(profile("Cursor"));
  auto coordinator = makeCoordinator(loginItem_);
  coordinator->run();
  ASSERT_EQ(read(cursorFile), original);
  // The newest backup now holds the wired file; restoring it again would lose the user's servers.
  const auto backups = backupsOf(cursorFile);

  coordinator->reset();
  EXPECT_EQ(coordinator->phase(), UninstallCoordinator::Phase::idle);
  EXPECT_FALSE(coordinator->report());
  // Unwired, it is no longer listed as connected.
  EXPECT_THAT(coordinator->preview().wiredClients, IsEmpty());
  coordinator->run();

  EXPECT_EQ(read(cursorFile), original);
  EXPECT_EQ(backupsOf(cursorFile), backups);
  EXPECT_THAT(coordinator->report()->errors, IsEmpty());
}

// Every user of some clients has their file: holding only the client's own servers, it was
// never wired, so it is neither listed as connected nor reported unwired nor touched.
TEST_F(UninstallTest, ClientsHoldingOnlyTheirOwnServersAreNotConnected) {
  const auto claudeFile = home_ / ".claude.json";
  const std::string claudeOriginal = "{\"mcpServers\":{\"files\":{\"command\":\"npx\"}}}";
  write(claudeFile, claudeOriginal);
  const auto codexFile = home_ / ".codex/config.toml";
  const std::string codexOriginal = "[mcp_servers.docs]\ncommand = \"docs-server\"\n";
  write(codexFile, codexOriginal);
  write(home_ / ".cursor/mcp.json", "{\"mcpServers\":{}}");
  manager_->wire(profile("Cursor"));

  auto coordinator = makeCoordinator(loginItem_);
  EXPECT_THAT(coordinator->preview().wiredClients, ElementsAre("Cursor"));
  coordinator->run();
  EXPECT_THAT(coordinator->report()->unwired, ElementsAre("Cursor"));
  EXPECT_EQ(read(claudeFile), claudeOriginal);
  EXPECT_EQ(read(codexFile), codexOriginal);
  EXPECT_TRUE(backupsOf(claudeFile).empty());
  coordinator->reset();
  EXPECT_THAT(coordinator->preview().wiredClients, IsEmpty());
}

TEST_F(UninstallTest, ReadableFileWithARouterEntryButNoBackupLosesOnlyTheEntry) {
  const auto file = home_ / ".codeium/windsurf/mcp_config.json";
  write(file,
        "{\"mcpServers\":{\"varno\":{\"command\":\"/x/quorl-mcp-router\"},\"a\":{\"url\":"
        "\"https://a.example\"}}}");
  auto coordinator = makeCoordinator(loginItem_);
  EXPECT_THAT(coordinator->preview().wiredClients, ElementsAre("Windsurf"));
  coordinator->run();
  EXPECT_EQ(read(file),
            "{\n  \"mcpServers\" : {\n    \"a\" : {\n      \"url\" : \"https:\\/\\/a.example\"\n"
            "    }\n  }\n}");
  EXPECT_THAT(coordinator->report()->unwired, ElementsAre("Windsurf"));
}

TEST_F(UninstallTest, FailureStopsOnlyThatClientAndIsReported) {
  const auto first = home_ / ".gemini/config/mcp_config.json";
  const auto second = home_ / ".gemini/antigravity/mcp_config.json";
  write(first, "{}");
  write(second, "{}");
  manager_->wire(profile("Antigravity"));
  write(home_ / ".cursor/mcp.json", "{\"mcpServers\":{}}");
  manager_->wire(profile("Cursor"));
  const std::string secondWired = read(second);
  // The newest backup of the first file is a folder, which cannot be read back.
  fs::create_directories(first.string() + ".bak-20991231-235959");

  auto coordinator = makeCoordinator(loginItem_);
  coordinator->run();

  const auto& report = *coordinator->report();
  EXPECT_THAT(report.unwired, ElementsAre("Cursor"));
  ASSERT_EQ(report.errors.size(), 1u);
  EXPECT_THAT(report.errors[0], StartsWith("Couldn't unwire Antigravity: "));
  EXPECT_EQ(read(second), secondWired);
  EXPECT_EQ(read(home_ / ".cursor/mcp.json"), "{\"mcpServers\":{}}");
}

TEST_F(UninstallTest, RulesAndLoginItemFailuresAreReportedAndTheRunGoesOn) {
  const auto claudeRules = home_ / ".claude/CLAUDE.md";
  const std::string claudeText = "Mine\n" + block("Be brief.");
  write(claudeRules, claudeText);
  // The backup's place is taken, so the block cannot be removed safely.
  fs::create_directories(claudeRules.string() + ".bak-" + formatBackupStamp(kRulesBackupTime) +
                         "/x");
  const auto codexRules = home_ / ".codex/AGENTS.md";
  write(codexRules, block("old"));
  loginItem_.enabled = true;
  loginItem_.failure = "the session refused";

  auto coordinator = makeCoordinator(loginItem_);
  EXPECT_THAT(coordinator->preview().injectedRuleTargets,
              ElementsAre("OpenAI Codex", "Claude Code"));
  coordinator->run();

  const auto& report = *coordinator->report();
  EXPECT_THAT(report.rulesRemoved, ElementsAre("OpenAI Codex"));
  EXPECT_FALSE(report.loginItemRemoved);
  ASSERT_EQ(report.errors.size(), 2u);
  EXPECT_THAT(report.errors[0], StartsWith("Couldn't remove rules from Claude Code: "));
  EXPECT_EQ(report.errors[1], "Couldn't deregister login item: the session refused");
  EXPECT_EQ(read(claudeRules), claudeText);
  EXPECT_EQ(read(codexRules), "");
}

TEST_F(UninstallTest, NothingInPlaceGivesAnEmptyReportWithoutErrors) {
  fs::create_directories(home_ / ".claude/skills/own");
  auto coordinator = makeCoordinator(loginItem_);
  EXPECT_EQ(coordinator->preview(), UninstallPreview{});
  coordinator->run();
  EXPECT_EQ(*coordinator->report(), UninstallReport{});
  EXPECT_TRUE(fs::is_directory(home_ / ".claude/skills/own"));
}

TEST_F(UninstallTest, RunAndResetOnlyActInTheirPhases) {
  auto coordinator = makeCoordinator(loginItem_);
  coordinator->reset();
  EXPECT_EQ(coordinator->phase(), UninstallCoordinator::Phase::idle);

  int runs = 0;
  coordinator->addObserver([&] {
    if (coordinator->phase() != UninstallCoordinator::Phase::running) return;
    ++runs;
    coordinator->run();
    coordinator->reset();
    EXPECT_EQ(coordinator->phase(), UninstallCoordinator::Phase::running);
  });
  coordinator->run();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(coordinator->phase(), UninstallCoordinator::Phase::done);

  loginItem_.enabled = true;
  coordinator->run();
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(loginItem_.enabled) << "a finished run does not start again";
  EXPECT_FALSE(coordinator->preview().loginItemActive) << "not recomputed by run()";

  coordinator->reset();
  EXPECT_EQ(coordinator->phase(), UninstallCoordinator::Phase::idle);
  EXPECT_FALSE(coordinator->report());
  EXPECT_TRUE(coordinator->preview().loginItemActive);
}

TEST_F(UninstallTest, DeregistersTheXdgAutostartEntry) {
  XdgAutostartLoginItem loginItem("/opt/varno/bin/Varno",
                                  XdgAutostartLoginItem::defaultEntryFile());
  loginItem.registerItem();
  ASSERT_TRUE(fs::exists(home_ / ".config/autostart/varno.desktop"));
  auto coordinator = makeCoordinator(loginItem);
  EXPECT_TRUE(coordinator->preview().loginItemActive);
  coordinator->run();
  EXPECT_TRUE(coordinator->report()->loginItemRemoved);
  EXPECT_FALSE(fs::exists(home_ / ".config/autostart/varno.desktop"));
}

}  // namespace
}  // namespace varno
