/*
 * Checks what a restore does to a temporary home that has changed since its setup was captured.
 * SetUp() fills the home, captures it and stores the resulting tree; a test then edits the home,
 * runs the restore and compares the whole tree, so stray writes show up as well as missing ones.
 * File modes are not part of that tree and are checked separately. Where a restore must be
 * refused, the tree before and after has to be equal. A test that needs another captured state
 * removes the snapshot folder and captures again, or starts from the base fixture.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "Onboarding/OnboardingSafetyFixture.hpp"

namespace varno {
namespace {

namespace fs = std::filesystem;
using testing::OnboardingSafetyTest;

// A setup with client files, skills, rules and the store's router configuration.
class OnboardingRestoreTest : public OnboardingSafetyTest {
 protected:
  void SetUp() override {
    OnboardingSafetyTest::SetUp();
    write(home_ / ".claude.json", "{\"mcpServers\":{\"a\":{\"command\":\"npx\"}}}");
    // Mode 0600, so the first test can tell a restored mode from the one a newly created file
    // would get.
    fs::permissions(home_ / ".claude.json", fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);
    write(home_ / ".codex/AGENTS.md", "Be kind.\n");
    write(home_ / ".claude/skills/keep/SKILL.md", "keep");
    write(home_ / ".claude/skills/keep/scripts/run.sh", "#!/bin/sh\n");
    // Mode 0700: the restored script has to come back executable, which comparing its bytes would
    // not show.
    fs::permissions(home_ / ".claude/skills/keep/scripts/run.sh", fs::perms::owner_all,
                    fs::perm_options::replace);
    write(home_ / ".claude/skills/asfile.md", "file");
    // The destination is relative, so tree() records "-> keep"; a restore that made the link
    // absolute would fail the comparison.
    fs::create_symlink("keep", home_ / ".claude/skills/aslink");
    // An empty folder leaves no entry in the snapshot, so the first test takes it out of the tree
    // it expects.
    fs::create_directories(home_ / ".claude/skills/emptyatcapture");
    write(home_ / ".agent/skills/mine.md", "mine");
    write(home_ / ".agent/rules/r.md", "rule");
    OnboardingSafety::capture(env_);
    // Read after the capture, which tree() does not show because it skips the snapshot's folder.
    original_ = tree();
  }

  std::map<std::string, std::string> original_;
};

TEST_F(OnboardingRestoreTest, PutsEverythingBackAndRemovesWhatWasAdded) {
  // What onboarding, wiring and syncs do afterwards.
  write(home_ / ".claude.json", "{\"mcpServers\":{\"varno\":{}}}");
  // No Cursor file existed at capture: the restore removes this one but leaves its folder, hence
  // the "<dir>" expected below.
  write(home_ / ".cursor/mcp.json", "{\"mcpServers\":{\"varno\":{}}}");
  write(home_ / ".agent/router_config.json", "{\"mcpServers\":{\"a\":{}}}");
  write(home_ / ".claude/skills/added/SKILL.md", "added");
  fs::create_directories(home_ / ".claude/skills/keep/newdir");
  write(home_ / "target.md", "the link's target");
  fs::remove(home_ / ".claude/skills/asfile.md");
  // A file turned into a link. The restore must replace the link itself: writing through it would
  // put "file" into target.md, whose text is expected to stay.
  fs::create_symlink(home_ / "target.md", home_ / ".claude/skills/asfile.md");
  fs::remove(home_ / ".claude/skills/aslink");
  // The opposite swap: a plain file now stands where the snapshot has a link.
  write(home_ / ".claude/skills/aslink", "now a file");
  fs::remove_all(home_ / ".agent/rules");
  write(home_ / ".codex/skills/x/SKILL.md", "not there at capture");
  // With the file gone, its mode can come from nothing but the snapshot.
  fs::remove(home_ / ".claude.json");

  // Taken before the restore, as the kept copies are compared with these contents further down.
  const auto changed = tree();
  const auto report = OnboardingSafety::restore(env_);

  auto expected = original_;
  expected.erase(".claude/skills/emptyatcapture");  // folders themselves are not recorded
  // No link is made for a client whose file is not there.
  expected[".cursor"] = "<dir>";
  // .codex/skills did not exist at capture: removed whole, its parent stays.
  expected["target.md"] = "the link's target";
  EXPECT_EQ(tree(), expected);
  EXPECT_EQ(fs::status(home_ / ".claude.json").permissions() & fs::perms::mask,
            fs::perms::owner_read | fs::perms::owner_write)
      << "a deleted private file comes back private";
  EXPECT_EQ(
      fs::status(home_ / ".claude/skills/keep/scripts/run.sh").permissions() & fs::perms::mask,
      fs::perms::owner_all);
  // A restore does not use up the snapshot; the second restore below depends on that.
  EXPECT_TRUE(OnboardingSafety::backupExists(env_));

  // What was replaced or removed is kept, as it stood.
  ASSERT_EQ(report.keptIn, keptFolder());
  // The assertion above compared the optional with a real path, so it holds a value here.
  const auto kept = *report.keptIn;
  for (const auto* path :
       {".cursor/mcp.json", ".agent/router_config.json", ".claude/skills/added/SKILL.md",
        ".codex/skills/x/SKILL.md", ".claude/skills/aslink"}) {
    ASSERT_TRUE(fs::exists(kept / path)) << path;
    EXPECT_EQ(read(kept / path), changed.at(path)) << path;
  }
  EXPECT_TRUE(fs::is_directory(kept / ".claude/skills/keep/newdir"));
  // The link is kept as a link, not as a copy of the file it points to.
  EXPECT_EQ(fs::read_symlink(kept / ".claude/skills/asfile.md"), home_ / "target.md");
  EXPECT_FALSE(fs::exists(kept / ".codex/AGENTS.md")) << "unchanged: nothing to keep";

  // A second restore gives the same result and keeps nothing more.
  fs::remove_all(keptRoot());
  EXPECT_EQ(OnboardingSafety::restore(env_).keptIn, std::nullopt);
  EXPECT_EQ(tree(), expected);
}

TEST_F(OnboardingRestoreTest, AFileAtTheExpectedLinkIsBackedUpFirst) {
  // The client's own file was there at capture.
  fs::remove_all(env_.backupDir);
  write(home_ / ".gemini/config/mcp_config.json", "{}");
  // SetUp() captured a home without this client file, so the snapshot is taken afresh after the
  // old one is removed.
  OnboardingSafety::capture(env_);
  write(home_ / ".gemini/antigravity-ide/mcp_config.json", "mine");
  OnboardingSafety::restore(env_);
  EXPECT_TRUE(fs::is_symlink(home_ / ".gemini/antigravity-ide/mcp_config.json"));
  int backups = 0;
  // The backup's name has a varying end, so it is found by its prefix; the count shows that one
  // copy was made.
  for (const auto& entry : fs::directory_iterator(home_ / ".gemini/antigravity-ide")) {
    if (entry.path().filename().string().starts_with("mcp_config.json.bak-")) {
      ++backups;
      EXPECT_EQ(read(entry.path()), "mine");
    }
  }
  EXPECT_EQ(backups, 1);
}

// The snapshot holds a plain file at this path. A link found there later is followed, unlike the
// link in the skills folder of the first test, which is replaced.
TEST_F(OnboardingRestoreTest, ADotfilesLinkIsWrittenThroughAndStays) {
  fs::create_directories(home_ / "dotfiles");
  fs::rename(home_ / ".codex/AGENTS.md", home_ / "dotfiles/AGENTS.md");
  fs::create_symlink(home_ / "dotfiles/AGENTS.md", home_ / ".codex/AGENTS.md");
  write(home_ / "dotfiles/AGENTS.md", "changed through the link");

  OnboardingSafety::restore(env_);
  EXPECT_TRUE(fs::is_symlink(home_ / ".codex/AGENTS.md"));
  EXPECT_EQ(read(home_ / "dotfiles/AGENTS.md"), "Be kind.\n");
}

TEST_F(OnboardingRestoreTest, ADamagedSnapshotChangesNothing) {
  write(home_ / ".claude.json", "wired");
  write(home_ / ".claude/skills/added.md", "added");
  // Both edits above are ones a restore would undo, so an equal tree afterwards proves that it
  // wrote nothing.
  const auto before = tree();
  const auto m = manifest();
  const auto& skills = *std::find_if(m.dirs.begin(), m.dirs.end(), [&](const auto& dir) {
    return dir.path == (home_ / ".claude/skills").string();
  });
  // Entries such as links have no blob, so the first one that has a blob is taken.
  const auto damaged = std::find_if(skills.entries.begin(), skills.entries.end(),
                                    [](const auto& e) { return e.blobName.has_value(); });
  write(env_.backupDir / *damaged->blobName, "tampered");

  try {
    OnboardingSafety::restore(env_);
    FAIL() << "the restore went through";
  } catch (const OnboardingSafetyError& error) {
    EXPECT_EQ(error.kind(), OnboardingSafetyError::Kind::verifyMismatch);
    const auto path = skills.path + "/" + damaged->relativePath;
    EXPECT_STREQ(error.what(), ("Restore verification failed for " + path +
                                "; the file on disk doesn't match the captured original.")
                                   .c_str());
  }
  // The damaged blob belongs to a skill, yet .claude.json still reads "wired": the blobs are
  // checked before the first write.
  EXPECT_EQ(tree(), before);

  // A manifest naming a blob outside the snapshot is damaged too.
  auto escaped = m;
  // The entry is made to look like a file that existed and has contents, so that its blob name is
  // looked at.
  escaped.files.front().existedBefore = true;
  escaped.files.front().blobName = "../../.claude.json";
  escaped.files.front().sha256 = "00";
  write(env_.backupDir / "manifest.json", escaped.json());
  EXPECT_THROW(OnboardingSafety::restore(env_), OnboardingSafetyError);
  EXPECT_EQ(tree(), before);

  fs::remove(env_.backupDir / "manifest.json");
  try {
    OnboardingSafety::restore(env_);
    FAIL() << "the restore went through";
  } catch (const OnboardingSafetyError& error) {
    EXPECT_EQ(error.kind(), OnboardingSafetyError::Kind::manifestUnreadable);
    EXPECT_STREQ(error.what(),
                 "The onboarding backup manifest is missing or unreadable, so the original "
                 "setup can't be restored.");
  }
  // The blobs are still in the folder; without its manifest the snapshot doesn't count as a
  // backup.
  EXPECT_FALSE(OnboardingSafety::backupExists(env_));
}

// The manifest lies in the user's home and can be edited: it used to be obeyed for any path,
// removing folders and files it named, writing below a link it listed, applying set-id bits.
TEST_F(OnboardingRestoreTest, AManifestNamingWhatTheSnapshotDoesNotCoverIsRefusedBeforeAnyWrite) {
  write(home_ / "victim/keep.txt", "mine");
  write(home_ / "victim.txt", "mine");
  write(home_ / ".claude.json", "wired");
  const auto before = tree();
  const auto m = manifest();
  // Its blob and checksum are valid, so the entries built from it below can be refused for their
  // path alone.
  const auto& claude = *std::find_if(m.files.begin(), m.files.end(), [&](const auto& file) {
    return file.path == (home_ / ".claude.json").string();
  });
  // The return type must be a reference: without it the lambda would return a copy and the edits
  // would be lost.
  const auto skillsAt = [&](OnboardingBackupManifest& edited) -> BackedUpDir& {
    return *std::find_if(edited.dirs.begin(), edited.dirs.end(), [&](const auto& dir) {
      return dir.path == (home_ / ".claude/skills").string();
    });
  };
  // Each case pairs the path the error must report with the edit that puts it into the manifest.
  const std::vector<std::pair<std::string, std::function<void(OnboardingBackupManifest&)>>> cases =
      {
          {(home_ / "victim").string(),
           [&](auto& edited) {
             edited.dirs.push_back({(home_ / "victim").string(), false, {}, {}, false});
           }},
          {(home_ / "victim.txt").string(),
           [&](auto& edited) {
             edited.files.push_back({(home_ / "victim.txt").string(), false, std::nullopt,
                                     std::nullopt, std::nullopt});
           }},
          {(home_ / ".claude/../victim.txt").string(),
           [&](auto& edited) {
             // The path begins inside .claude but leads to victim.txt in the home. The error
             // reports it as written, with the "..".
             auto file = claude;
             file.path = (home_ / ".claude/../victim.txt").string();
             edited.files.push_back(file);
           }},
          {(home_ / ".claude/skills").string() + "/out/evil.txt",
           [&](auto& edited) {
             // The first entry makes "out" a link to the victim folder and the second would write
             // evil.txt through it. The file's path is reported, not the link's.
             auto& skills = skillsAt(edited);
             skills.entries.push_back(
                 {"out", std::nullopt, std::nullopt, (home_ / "victim").string(), std::nullopt});
             skills.entries.push_back(
                 {"out/evil.txt", claude.blobName, claude.sha256, std::nullopt, 0644u});
           }},
          {(home_ / ".claude/skills").string() + "/../../victim.txt",
           [&](auto& edited) {
             skillsAt(edited).entries.push_back(
                 {"../../victim.txt", claude.blobName, claude.sha256, std::nullopt, 0644u});
           }},
      };
  for (const auto& [path, edit] : cases) {
    // A fresh copy for each case, so that a refusal comes from that one edit.
    auto edited = m;
    edit(edited);
    write(env_.backupDir / "manifest.json", edited.json());
    try {
      OnboardingSafety::restore(env_);
      // Unlike FAIL(), this lets the remaining cases run.
      ADD_FAILURE() << path << ": the restore went through";
    } catch (const OnboardingSafetyError& error) {
      EXPECT_EQ(error.kind(), OnboardingSafetyError::Kind::pathNotCovered) << path;
      EXPECT_EQ(error.path(), path);
    }
    EXPECT_EQ(tree(), before) << path;
  }

  // A recorded mode keeps only its permission bits, within the user's umask.
  auto edited = m;
  for (auto& file : edited.files) {
    if (file.path == claude.path) file.mode = 06777;
  }
  write(env_.backupDir / "manifest.json", edited.json());
  // The umask belongs to the whole process, so it is put back before the first ASSERT, which could
  // leave the test early.
  const mode_t umaskBefore = ::umask(027);
  OnboardingSafety::restore(env_);
  ::umask(umaskBefore);
  EXPECT_EQ(read(home_ / ".claude.json"), original_.at(".claude.json"));
  struct stat status {};
  ASSERT_EQ(::stat((home_ / ".claude.json").c_str(), &status), 0);
  // 06777 without the set-id bits is 0777, and the umask 027 takes that to 0750. The mask 07777
  // keeps the set-id bits visible to this check.
  EXPECT_EQ(status.st_mode & 07777, 0750u);
}

TEST_F(OnboardingSafetyTest, APlainFileAtAFolderPathIsSpared) {
  write(home_ / ".codex/skills", "a file, not a folder");
  write(home_ / ".agents/skills/new.md", "not there at capture");
  // The folder is created and removed again, so it is absent at capture and the restore has to
  // remove the one added later.
  fs::remove_all(home_ / ".agents");
  OnboardingSafety::capture(env_);
  write(home_ / ".agents/skills/new.md", "added since");

  OnboardingSafety::restore(env_);
  EXPECT_EQ(read(home_ / ".codex/skills"), "a file, not a folder");
  EXPECT_FALSE(fs::exists(home_ / ".agents/skills"));
}

}  // namespace
}  // namespace varno
