/*
 * Exercises the backup that onboarding takes of client files and folders, and its restore. The
 * fixture's env_ lists what is covered; capture copies that into numbered blobs under backupDir
 * and writes a manifest, which the tests read back and compare with the disk. A capture does
 * nothing once a backup exists, so a test that captures afresh must delete the backup directory
 * first. Restore puts recorded content back and removes additions, but spares whatever the
 * manifest names as unrecorded.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "Onboarding/OnboardingSafetyFixture.hpp"
#include "VarnoControlPlane/Sha256.hpp"

namespace varno {
namespace {

namespace fs = std::filesystem;
using testing::OnboardingSafetyTest;

// Follows links and keeps the permission bits alone, so the result can be compared with an octal
// literal.
unsigned modeOf(const fs::path& path) {
  return static_cast<unsigned>(fs::status(path).permissions() & fs::perms::mask);
}

// The position in env.directories is also the folder's index in the manifest's dirs and the number
// in its blob path, so callers use this one value for all three.
std::size_t indexOf(const SafetyEnv& env, const fs::path& folder) {
  const auto found = std::find(env.directories.begin(), env.directories.end(), folder);
  EXPECT_NE(found, env.directories.end()) << folder;
  return static_cast<std::size_t>(found - env.directories.begin());
}

TEST_F(OnboardingSafetyTest, TheEnvironmentComesFromTheLiveTables) {
  ASSERT_EQ(env_.profiles.size(), ClientProfile::all().size());
  EXPECT_EQ(env_.backupDir, home_ / ".agent/onboarding-backup") << "never AGENT_HOME";
  // The application's own two folders come last, skills and then rules; the dotted case below
  // relies on that order.
  EXPECT_EQ(env_.directories.end()[-2], home_ / ".agent/skills");
  EXPECT_EQ(env_.directories.back(), home_ / ".agent/rules");
  // The same folder written with "." or ".." is covered once, as first listed.
  const auto dotted = makeEnv(home_ / ".agent/x/../rules");
  // The argument of makeEnv replaces the skills folder, and .agent/x/../rules is the same place as
  // .agent/rules. The later entry is therefore dropped and the earlier one stays in the spelling
  // it was given, which leaves the list one shorter.
  auto expected = env_.directories;
  expected.pop_back();
  expected.back() = home_ / ".agent/x/../rules";
  EXPECT_EQ(dotted.directories, expected);
  // Found by its symlink count alone: the first profile that has exactly one.
  const auto claude = std::find_if(env_.profiles.begin(), env_.profiles.end(),
                                   [](const auto& p) { return p.symlinks.size() == 1; });
  ASSERT_NE(claude, env_.profiles.end());
  EXPECT_EQ(claude->symlinks.front().first, home_ / ".gemini/antigravity-ide/mcp_config.json");
}

TEST_F(OnboardingSafetyTest, CaptureRecordsEveryCoveredFileOnce) {
  write(home_ / ".claude.json", "{\"a\":1}");
  // Sets exactly 0600, whatever the umask gave, because the recorded mode is compared with that
  // value at the end.
  fs::permissions(home_ / ".claude.json", fs::perms::owner_read | fs::perms::owner_write,
                  fs::perm_options::replace);
  write(home_ / ".codex/config.toml", "x = 1\n");
  // A client file kept elsewhere behind a link is captured through it; a dangling link counts
  // as missing.
  write(home_ / "dotfiles/cursor.json", "{}");
  fs::create_directories(home_ / ".cursor");
  fs::create_symlink(home_ / "dotfiles/cursor.json", home_ / ".cursor/mcp.json");
  fs::create_directories(home_ / ".codeium/windsurf");
  fs::create_symlink(home_ / "nowhere.json", home_ / ".codeium/windsurf/mcp_config.json");
  // The same path listed twice gives one record.
  env_.ruleFiles.push_back(home_ / ".claude.json");

  OnboardingSafety::capture(env_);

  const auto m = manifest();
  EXPECT_EQ(m.formatVersion, 2);
  EXPECT_FALSE(m.routerConfigExistedBefore);
  EXPECT_FALSE(m.routerConfigSha256);
  // A router config that was not there is recorded by a marker file, and no snapshot is written
  // beside it.
  EXPECT_TRUE(fs::exists(env_.backupDir / "router_config.absent"));
  EXPECT_FALSE(fs::exists(env_.backupDir / "router_config.snapshot.json"));
  EXPECT_EQ(read(env_.backupDir / "manifest.json").find("routerConfigSha256"), std::string::npos);

  std::size_t listed = 0;
  for (const auto& profile : env_.profiles) listed += profile.configPaths.size();
  // One is taken off for the duplicate path added above. Missing files count too, since each of
  // them also gets a record.
  ASSERT_EQ(m.files.size(), listed + env_.ruleFiles.size() - 1);
  std::vector<std::string> blobs;
  for (const auto& file : m.files) {
    // existedBefore, blobName and sha256 stand or fall together: a file that was there has all of
    // them, a missing one has neither blob nor digest.
    EXPECT_EQ(file.existedBefore, file.blobName.has_value()) << file.path;
    EXPECT_EQ(file.existedBefore, file.sha256.has_value()) << file.path;
    if (file.blobName) {
      blobs.push_back(*file.blobName);
      // Reading through file.path follows the link at .cursor/mcp.json, so digest and blob must
      // match the file it leads to and not the link's own text.
      EXPECT_EQ(sha256Hex(read(file.path)), file.sha256);
      EXPECT_EQ(read(env_.backupDir / *file.blobName), read(file.path));
      // Blobs are private to the owner whatever mode the source had; the original mode is kept in
      // the manifest instead.
      EXPECT_EQ(modeOf(env_.backupDir / *file.blobName), 0600u);
    }
  }
  // Numbered in list order without gaps: .claude.json, .cursor/mcp.json, .codex/config.toml.
  EXPECT_EQ(blobs,
            (std::vector<std::string>{"originals/0.blob", "originals/1.blob", "originals/2.blob"}));
  const auto claude = std::find_if(m.files.begin(), m.files.end(), [&](const auto& f) {
    return f.path == (home_ / ".claude.json").string();
  });
  EXPECT_EQ(claude->mode, 0600u);
  EXPECT_EQ(modeOf(env_.backupDir), 0700u);
  EXPECT_TRUE(fs::is_symlink(home_ / ".cursor/mcp.json")) << "capture only reads";
}

TEST_F(OnboardingSafetyTest, ASecondCaptureChangesNothing) {
  // Exists before the first capture, so this time there is a snapshot and a digest to compare.
  write(home_ / ".agent/router_config.json", "{\"mcpServers\":{}}");
  OnboardingSafety::capture(env_);
  const auto first = read(env_.backupDir / "manifest.json");
  EXPECT_TRUE(OnboardingSafety::backupExists(env_));
  EXPECT_EQ(manifest().routerConfigSha256, sha256Hex("{\"mcpServers\":{}}"));

  // Both edits come after the first capture. If the second one recorded them, the backup would no
  // longer hold the state from before onboarding.
  write(home_ / ".claude.json", "{}");
  write(home_ / ".agent/router_config.json", "changed");
  OnboardingSafety::capture(env_);
  EXPECT_EQ(read(env_.backupDir / "manifest.json"), first);
  // The first capture found no client file, so no blob was written then, and the file created
  // since must not add one.
  EXPECT_FALSE(fs::exists(env_.backupDir / "originals/0.blob"));
  EXPECT_EQ(read(env_.backupDir / "router_config.snapshot.json"), "{\"mcpServers\":{}}");
}

TEST_F(OnboardingSafetyTest, AClientFileThatCannotBeReadWholeIsNamedAndLeftOut) {
  const auto claude = home_ / ".claude.json";
  const auto cursor = home_ / ".cursor/mcp.json";
  // Each case puts something at the same path that cannot be copied as an ordinary file. Opening a
  // FIFO for reading can block until a writer appears, so capture also has to return at all for
  // that case to pass.
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"a folder", [&] { fs::create_directories(claude / "inside"); }},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(claude.c_str(), 0600), 0); }},
      {"a file past the read limit",
       [&] {
         write(claude, "{}");
         fs::resize_file(claude, kMaxReadableFileSize + 1);  // sparse: no disk taken
       }},
  };
  for (const auto& [what, make] : cases) {
    SCOPED_TRACE(what);
    // An ordinary file beside the bad one shows that capture goes on. It gets blob 0, so the file
    // left out uses up no number.
    write(cursor, "{\"mcpServers\":{}}");
    make();
    // Taken without opening the path, so it works for a FIFO too, and compared again after the
    // restore.
    const auto type = fs::symlink_status(claude).type();

    ASSERT_NO_THROW(OnboardingSafety::capture(env_));
    ASSERT_TRUE(OnboardingSafety::backupExists(env_));
    const auto m = manifest();
    EXPECT_EQ(m.unrecordedFiles, std::vector<std::string>{claude.string()});
    EXPECT_TRUE(std::none_of(m.files.begin(), m.files.end(),
                             [&](const auto& file) { return file.path == claude.string(); }));
    EXPECT_EQ(read(env_.backupDir / "originals/0.blob"), "{\"mcpServers\":{}}");

    // A restore puts back what was kept and leaves the unread file exactly as it stands.
    write(cursor, "changed");
    OnboardingSafety::restore(env_);
    EXPECT_EQ(read(cursor), "{\"mcpServers\":{}}");
    EXPECT_EQ(fs::symlink_status(claude).type(), type);
    // Both removals prepare the next case: the path must be free for another kind of file, and a
    // remaining backup would turn the next capture into a no-op.
    fs::remove_all(claude);
    fs::remove_all(env_.backupDir);
  }
}

TEST_F(OnboardingSafetyTest, FoldersAreWalkedWithoutFollowingLinks) {
  const auto skills = home_ / ".claude/skills";
  write(skills / "b/SKILL.md", "b");
  write(skills / "a.md", "a");
  write(skills / ".hidden", "h");
  write(skills / "z/scripts/run.sh", "#!/bin/sh\n");
  // owner_all is 0700, the mode expected of the last entry below.
  fs::permissions(skills / "z/scripts/run.sh", fs::perms::owner_all, fs::perm_options::replace);
  // Folders without files leave no entry, so neither of these appears in the list below.
  fs::create_directories(skills / "empty/deeper");
  write(home_ / "elsewhere/inside.md", "not walked");
  // This link has an absolute target and alias.md a relative one; each is recorded as its text
  // stands, unresolved.
  fs::create_directory_symlink(home_ / "elsewhere", skills / "linked");
  fs::create_symlink("a.md", skills / "alias.md");
  // A plain file where a folder is expected.
  write(home_ / ".codex/skills", "a file");

  OnboardingSafety::capture(env_);

  const auto m = manifest();
  const auto& claude = m.dirs[indexOf(env_, skills)];
  EXPECT_TRUE(claude.existedBefore);
  std::vector<std::string> paths;
  for (const auto& entry : claude.entries) paths.push_back(entry.relativePath);
  // Names are compared level by level in byte order: the dot in a.md sorts before the l in
  // alias.md, and linked is a single entry because the walk does not enter it.
  EXPECT_EQ(paths, (std::vector<std::string>{".hidden", "a.md", "alias.md", "b/SKILL.md", "linked",
                                             "z/scripts/run.sh"}));
  const auto index = std::to_string(indexOf(env_, skills));
  // Walk order: names ascending, depth first; links carry their text, never a blob.
  EXPECT_EQ(claude.entries[0].blobName, "dirs/" + index + "/0.blob");
  EXPECT_EQ(claude.entries[1].blobName, "dirs/" + index + "/1.blob");
  EXPECT_EQ(claude.entries[2].symlinkTarget, "a.md");
  EXPECT_FALSE(claude.entries[2].blobName);
  EXPECT_EQ(claude.entries[4].symlinkTarget, (home_ / "elsewhere").string());
  EXPECT_EQ(claude.entries[5].mode, 0700u);
  EXPECT_EQ(read(env_.backupDir / *claude.entries[3].blobName), "b");

  // A plain file does not count as an existing folder. It has its own flag, no entries and, as
  // checked below, no blob folder.
  const auto& codex = m.dirs[indexOf(env_, home_ / ".codex/skills")];
  EXPECT_FALSE(codex.existedBefore);
  EXPECT_TRUE(codex.plainFileAtPath);
  EXPECT_TRUE(codex.entries.empty());
  EXPECT_FALSE(
      fs::exists(env_.backupDir / "dirs" / std::to_string(indexOf(env_, home_ / ".codex/skills"))));
}

TEST_F(OnboardingSafetyTest, AnUnreadableFileInAFolderIsNotedNotCopied) {
  // Permission bits do not stop root from reading, so locked.md would be copied and the test would
  // prove nothing.
  if (runsAsRoot()) GTEST_SKIP() << "root reads every file";
  const auto rules = home_ / ".agent/rules";
  write(rules / "mine.md", "m");
  write(rules / "locked.md", "secret");
  fs::permissions(rules / "locked.md", fs::perms::none, fs::perm_options::replace);

  OnboardingSafety::capture(env_);
  const auto& record = manifest().dirs[indexOf(env_, rules)];
  ASSERT_EQ(record.entries.size(), 1u);
  EXPECT_EQ(record.unrecorded, std::vector<std::string>{"locked.md"});

  write(rules / "added.md", "new");
  // Restore deletes what the record does not know, which is why added.md goes. locked.md has no
  // entry either, and only its place in the unrecorded list keeps it from the same fate.
  OnboardingSafety::restore(env_);
  EXPECT_TRUE(fs::exists(rules / "locked.md")) << "spared, not taken for an addition";
  EXPECT_FALSE(fs::exists(rules / "added.md"));
  fs::permissions(rules / "locked.md", fs::perms::owner_read, fs::perm_options::replace);
}

}  // namespace
}  // namespace varno
