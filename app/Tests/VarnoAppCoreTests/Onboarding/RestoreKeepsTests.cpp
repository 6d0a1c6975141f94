#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Managers/Home/StartupSequence.hpp"
#include "Managers/Home/XdgAutostartLoginItem.hpp"
#include "Managers/Onboarding/OnboardingSafety.hpp"
#include "Managers/Skills/SkillsInjector.hpp"
#include "Managers/Vault/VaultFeature.hpp"
#include "Support/HomePath.hpp"
#include "VarnoControlPlane/BackupStamp.hpp"
#include "ViewModels/Onboarding/RecoverySectionModel.hpp"
#include "Wiring/WiringFixture.hpp"

namespace varno {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

// "Restore my original setup" over a small home: the user's setup is captured, then Varno and
// the user change things. The restore gives the captured setup back and loses nothing on the
// way: what the user made since is kept in one dated folder the result names.
class RestoreKeepsTest : public testing::WiringTest {
 protected:
  void SetUp() override {
    WiringTest::SetUp();
    library_.emplace(home_, guard_);
    injector_.emplace(home_, *library_, defaults_, dispatcher_);
    env_ =
        OnboardingSafety::makeEnv(home_, manager_->profiles(), home_ / ".agent/router_config.json",
                                  home_ / ".agent/skills", home_ / ".agent/rules");
  }

  RecoverySectionModel section() {
    return RecoverySectionModel({[this] { return OnboardingSafety::backupExists(env_); },
                                 [this] { return OnboardingSafety::restore(env_); },
                                 [this] { return OnboardingSafety::eject(env_); },
                                 {},
                                 RecoverySectionModel::afterRestoreFor(*injector_, *manager_)});
  }

  // Every item under the home, outside the snapshot and the kept folders.
  std::map<std::string, std::string> tree() const {
    std::map<std::string, std::string> items;
    for (auto it = fs::recursive_directory_iterator(home_);
         it != fs::recursive_directory_iterator(); ++it) {
      const auto& path = it->path();
      // The snapshot, the kept folders, the skills' copies and the mirror are the store's own.
      if (path == env_.backupDir || path == home_ / ".agent/restore-kept" ||
          path == home_ / ".agent/backups" || path == home_ / ".agent/skills-rendered") {
        it.disable_recursion_pending();
        continue;
      }
      const auto rel = fs::relative(path, home_).string();
      if (it->is_symlink()) {
        items[rel] = "-> " + fs::read_symlink(path).string();
      } else if (it->is_directory()) {
        items[rel] = "<dir>";
      } else {
        items[rel] = read(path);
      }
    }
    return items;
  }

  SelfWriteGuard guard_;
  std::optional<AgentSkillManager> library_;
  std::optional<SkillsInjector> injector_;
  SafetyEnv env_;
};

TEST_F(RestoreKeepsTest, WhatTheUserMadeSinceIsKeptAndTheSetupComesBackAsCaptured) {
  const std::string claudeFile = R"({"mcpServers": {"a": {"command": "npx"}}})";
  const std::string codexFile = "model = \"o4\"\n";
  write(home_ / ".claude.json", claudeFile);
  write(home_ / ".claude/CLAUDE.md", "Be brief.\n");
  write(home_ / ".claude/skills/mine/SKILL.md", "The user's own skill");
  write(home_ / ".codex/config.toml", codexFile);
  write(home_ / ".agent/router_config.json", R"({"mcpServers": {"a": {"command": "npx"}}})");
  write(home_ / ".agent/skills/old.md", "---\nname: Old\n---\n\nOld.\n");
  ASSERT_TRUE(library_->installSkill("alpha", "Body.", {}, true, false));
  // Windsurf and ZCode are installed too: every client's skills folder gets Varno's links.
  fs::create_directories(home_ / ".codeium/windsurf");
  fs::create_directories(home_ / ".agents");
  OnboardingSafety::capture(env_);
  const auto captured = tree();
  const auto takenAt =
      OnboardingBackupManifest::parse(read(env_.backupDir / "manifest.json"))->createdAt;

  // What comes after the snapshot: onboarding completes and registers the login item, Varno
  // wires the clients and links its skills, the user works on, then takes the router out again.
  defaults_.setBoolean(VaultFeature::didOnboardKey, true);
  XdgAutostartLoginItem loginItem("/opt/varno/Varno", env_.loginItemFile);
  StartupSequence::registerLoginItemOnce(defaults_, loginItem);
  ASSERT_TRUE(loginItem.isEnabled());
  manager_->wire(profile("Codex"));
  dispatcher_.runPending();
  for (const auto& target : SkillTarget::all(home_)) injector_->inject(target);
  const std::vector<std::string> skillFolders = {".claude/skills", ".codex/skills",
                                                 ".codeium/windsurf/skills", ".agents/skills"};
  for (const auto& folder : skillFolders) ASSERT_TRUE(fs::is_symlink(home_ / folder / "alpha"));

  const std::string serverByHand =
      R"({"mcpServers": {"a": {"command": "npx"}, "later": {"command": "uvx"}}})";
  const std::string userCopy =
      ".claude.json.bak-" +
      formatBackupStamp(std::chrono::system_clock::time_point(takenAt) + 1min);
  struct Row {
    std::string what;
    fs::path path;  // relative to the home
    std::string bytes;
    fs::path copyOf = {};  // a folder the user copied first (`cp -r`), relative to the home
  };
  // The user copies Varno's linked skill to change it: the copy's SKILL.md carries the managed
  // line, and the copy is the user's all the same.
  const std::string changedCopy =
      read(home_ / ".agent/skills-rendered/alpha/SKILL.md") + "Deploy to staging first.\n";
  std::vector<Row> rows = {
      {"a client skill", ".claude/skills/later/SKILL.md", "Written later"},
      {"a Codex skill", ".codex/skills/codex-later/SKILL.md", "Codex skill"},
      {"a store skill", ".agent/skills/later.md", "---\nname: Later\n---\n\nLater.\n"},
      {"a store rule", ".agent/rules/later.md", "# Later\n"},
      {"a line in a rules file", ".claude/CLAUDE.md", "Be brief.\nAnd kind.\n"},
      {"a server added to a client file by hand", ".claude.json", serverByHand},
  };
  for (const auto& folder : skillFolders) {
    rows.push_back({"a changed copy of Varno's skill in " + folder,
                    fs::path(folder) / "alpha-mine/SKILL.md", changedCopy,
                    fs::path(folder) / "alpha"});
  }
  for (const auto& row : rows) {
    if (!row.copyOf.empty()) {
      fs::copy(home_ / row.copyOf, (home_ / row.path).parent_path(), fs::copy_options::recursive);
    }
    write(home_ / row.path, row.bytes);
  }
  // A server added in Varno.
  write(home_ / ".agent/router_config.json",
        R"({"mcpServers": {"a": {"command": "npx"}, "b": {"command": "uvx"}}})");
  // The user's own dated copy, named as Varno names its copies.
  write(home_ / userCopy, "the user's own copy");
  // A server added by hand to the wired Codex file; removing the routing copies that file
  // first, and that copy is the only one holding the server.
  const std::string wiredByHand =
      read(home_ / ".codex/config.toml") + "\n[mcp_servers.later]\ncommand = \"uvx\"\n";
  write(home_ / ".codex/config.toml", wiredByHand);
  now_ += 2s;
  OnboardingSafety::eject(env_);
  std::vector<fs::path> ejectCopies;
  for (const auto& copy : backupsOf(home_ / ".codex/config.toml")) {
    if (read(copy) == wiredByHand) ejectCopies.push_back(copy);
  }
  ASSERT_EQ(ejectCopies.size(), 1u);
  const auto ejectCopy = ejectCopies.front().filename();
  const std::string routerConfig = read(home_ / ".agent/router_config.json");

  auto recovery = section();
  recovery.requestRestore();
  recovery.confirmRestore();
  ASSERT_TRUE(recovery.feedback());
  ASSERT_EQ(recovery.feedback()->kind, RecoverySectionModel::Feedback::Kind::restored)
      << recovery.feedback()->text();
  const auto keptRoot = home_ / ".agent/restore-kept";
  ASSERT_TRUE(fs::is_directory(keptRoot));
  std::vector<fs::path> keptFolders;
  for (const auto& entry : fs::directory_iterator(keptRoot)) keptFolders.push_back(entry.path());
  ASSERT_EQ(keptFolders.size(), 1u);
  const auto kept = keptFolders.front();
  EXPECT_EQ(recovery.feedback()->text(),
            "Your original setup was restored and verified byte-for-byte. What you had since is "
            "kept in " +
                tildePath(kept) + ".");

  for (const auto& row : rows) {
    EXPECT_TRUE(fs::exists(kept / row.path)) << row.what;
    if (fs::exists(kept / row.path)) {
      EXPECT_EQ(read(kept / row.path), row.bytes) << row.what;
    }
  }
  EXPECT_EQ(read(home_ / userCopy), "the user's own copy") << "a dated copy named by the user";
  EXPECT_TRUE(fs::exists(kept / ".codex" / ejectCopy)) << "a copy made at eject";
  if (fs::exists(kept / ".codex" / ejectCopy)) {
    EXPECT_EQ(read(kept / ".codex" / ejectCopy), wiredByHand);
  }
  EXPECT_EQ(read(kept / ".agent/router_config.json"), routerConfig) << "the router configuration";
  EXPECT_EQ(fs::status(kept).permissions() & fs::perms::mask, fs::perms::owner_all);
  // Varno's own links are not kept.
  for (const auto& folder : skillFolders) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(kept / folder / "alpha"))) << folder;
  }

  // The covered files and folders are as captured; Varno's copies nothing needs are gone and
  // the user's stays.
  auto expected = captured;
  expected[userCopy] = "the user's own copy";
  EXPECT_EQ(tree(), expected);

  // No link leads to a missing file, and no folder of a client the home never had.
  for (auto it = fs::recursive_directory_iterator(home_); it != fs::recursive_directory_iterator();
       ++it) {
    if (it->is_symlink()) {
      EXPECT_TRUE(fs::exists(it->path())) << it->path();
    }
  }
  EXPECT_FALSE(fs::exists(home_ / ".gemini"));

  // The login item went with the restore, and the next start does not bring it back: the user
  // turns it on again in the settings if they want it.
  StartupSequence::registerLoginItemOnce(defaults_, loginItem);
  EXPECT_FALSE(fs::exists(env_.loginItemFile));
}

// Only what Varno made goes: a copy the user made of Varno's linked skill before the snapshot
// comes back as captured, one made in the plug-in folder since is kept, and a folder byte for
// byte the mirror's (what an earlier version copied in place of a link) goes without a copy.
TEST_F(RestoreKeepsTest, OnlyWhatVarnoMadeGoesWhateverTheSkillFileSays) {
  ASSERT_TRUE(library_->installSkill("alpha", "Body.", {}, true, false));
  const auto mirror = home_ / ".agent/skills-rendered";
  fs::create_directories(home_ / ".claude");
  fs::create_directories(home_ / ".gemini/config/plugins");
  const auto claude = SkillTarget::all(home_)[0];
  const auto plugin = SkillTarget::all(home_)[3];
  // The sync linked Claude Code before onboarding, and the user changed a copy.
  injector_->inject(claude);
  const std::string changed = read(mirror / "alpha/SKILL.md") + "Mine.\n";
  fs::copy(claude.skillsDir / "alpha", claude.skillsDir / "alpha-early",
           fs::copy_options::recursive);
  write(claude.skillsDir / "alpha-early/SKILL.md", changed);
  OnboardingSafety::capture(env_);

  injector_->inject(plugin);
  ASSERT_TRUE(fs::is_symlink(plugin.skillsDir / "skills"));
  fs::copy(plugin.skillsDir / "skills/alpha", plugin.skillsDir / "alpha-mine",
           fs::copy_options::recursive);
  write(plugin.skillsDir / "alpha-mine/SKILL.md", changed);
  fs::remove(claude.skillsDir / "alpha");
  fs::copy(mirror / "alpha", claude.skillsDir / "alpha", fs::copy_options::recursive);

  const auto report = OnboardingSafety::restore(env_);
  ASSERT_TRUE(report.keptIn);
  const auto kept = *report.keptIn;
  EXPECT_EQ(read(claude.skillsDir / "alpha-early/SKILL.md"), changed) << "as captured";
  EXPECT_EQ(read(kept / ".gemini/config/plugins/varno-skills/alpha-mine/SKILL.md"), changed);
  EXPECT_FALSE(fs::exists(fs::symlink_status(claude.skillsDir / "alpha")));
  EXPECT_FALSE(fs::exists(plugin.skillsDir));
  for (const auto* varnos : {".claude/skills/alpha", ".gemini/config/plugins/varno-skills/skills",
                             ".gemini/config/plugins/varno-skills/plugin.json"}) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(kept / varnos))) << varnos;
  }
}

// A login item that was there at capture is the user's (or an earlier install's they kept), and
// a snapshot that did not record one says nothing about it: the restore leaves either as it is.
TEST_F(RestoreKeepsTest, ALoginItemTheSnapshotDoesNotShowAsVarnosStays) {
  const std::string entry = XdgAutostartLoginItem::entryText("/usr/bin/varno");
  struct Row {
    std::string what;
    bool thereAtCapture;
    bool recorded;
  };
  for (const auto& row : std::vector<Row>{{"there at capture", true, true},
                                          {"a snapshot without the record", false, false}}) {
    SCOPED_TRACE(row.what);
    fs::remove_all(env_.backupDir);
    fs::remove_all(env_.loginItemFile.parent_path());
    if (row.thereAtCapture) write(env_.loginItemFile, entry);
    OnboardingSafety::capture(env_);
    if (!row.recorded) {
      auto manifest = *OnboardingBackupManifest::parse(read(env_.backupDir / "manifest.json"));
      ASSERT_EQ(manifest.loginItemExistedBefore, false);
      manifest.loginItemExistedBefore.reset();
      write(env_.backupDir / "manifest.json", manifest.json());
    }
    write(env_.loginItemFile, entry + "Hidden=true\n");
    OnboardingSafety::restore(env_);
    EXPECT_EQ(read(env_.loginItemFile), entry + "Hidden=true\n");
  }
}

// The expected link is repaired only where the client's file is there: no folder of a client
// the home never had, and none to a file that is gone.
TEST_F(RestoreKeepsTest, AClientsLinkIsMadeOnlyWhereItsFileIs) {
  write(home_ / ".claude.json", "{}");
  OnboardingSafety::capture(env_);
  OnboardingSafety::restore(env_);
  EXPECT_FALSE(fs::exists(home_ / ".gemini"));
}

TEST_F(RestoreKeepsTest, AClientsLinkToItsFileIsRepaired) {
  write(home_ / ".gemini/config/mcp_config.json", "{}");
  OnboardingSafety::capture(env_);
  OnboardingSafety::restore(env_);
  const auto link = home_ / ".gemini/antigravity-ide/mcp_config.json";
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), home_ / ".gemini/config/mcp_config.json");
}

// A restore with nothing made since keeps nothing and names no folder.
TEST_F(RestoreKeepsTest, NothingMadeSinceKeepsNothing) {
  write(home_ / ".claude.json", "{}");
  OnboardingSafety::capture(env_);
  const auto report = OnboardingSafety::restore(env_);
  EXPECT_EQ(report.keptIn, std::nullopt);
  EXPECT_FALSE(fs::exists(home_ / ".agent/restore-kept"));
  EXPECT_THAT(std::string(RecoverySectionModel::restoreConfirmation.message),
              HasSubstr("kept first, in a dated folder under ~/.agent/restore-kept"));
}

}  // namespace
}  // namespace varno
