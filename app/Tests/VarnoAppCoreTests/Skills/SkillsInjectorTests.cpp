#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <map>

#include "Skills/MirrorRenders.hpp"
#include "Managers/Onboarding/TreeWalk.hpp"
#include "Managers/Skills/MirrorRecord.hpp"
#include "Managers/Skills/SkillsInjector.hpp"
#include "Managers/Support/AppLog.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "VarnoControlPlane/BackupStamp.hpp"
#include "VarnoControlPlane/InMemoryUserDefaults.hpp"
#include "VarnoControlPlane/MadeEntries.hpp"
#include "VarnoControlPlane/ManualDispatcher.hpp"
#include "VarnoTestSupport/FolderEntries.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "VarnoTestSupport/TestText.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace varno {
namespace {

using testing::writeText;

const std::chrono::system_clock::time_point kInjectNow =
    std::chrono::sys_days{std::chrono::year{2026} / 3 / 1} + 9h;

ino_t inodeOf(const fs::path& file) {
  struct stat info {};
  return ::stat(file.c_str(), &info) == 0 ? info.st_ino : 0;
}

// A skill library and an injector over a temporary home; skills go in through the library.
class SkillsInjectorTest : public testing::TemporaryHomeTest {
 protected:
  void SetUp() override {
    TemporaryHomeTest::SetUp();
    mirror_ = home_ / ".agent/skills-rendered";
    library_ = std::make_unique<AgentSkillManager>(home_, guard_);
    injector_ = std::make_unique<SkillsInjector>(home_, *library_, defaults_, dispatcher_,
                                                 [] { return kInjectNow; });
    claude_ = SkillTarget::all(home_)[0];
    plugin_ = SkillTarget::all(home_)[3];
  }

  void addSkill(const std::string& title, const std::string& body = "Body.",
                const std::vector<SkillAsset>& assets = {}) {
    ASSERT_TRUE(library_->installSkill(title, body, assets, true, false));
    testing::finishRenders(*injector_, dispatcher_);
  }

  const AgentSkill& skillTitled(const std::string& title) const {
    for (const auto& skill : library_->skills()) {
      if (skill.title == title) return skill;
    }
    throw std::runtime_error("no skill " + title);
  }

  static std::vector<std::string> entries(const fs::path& folder) {
    return testing::folderEntries(folder);
  }

  // Lets the injector's work on its worker hand its results back through the dispatcher.
  void settle() {
    while (injector_->isSyncing() || injector_->isRenderingInBackground()) {
      injector_->waitForSyncs();
      injector_->waitForRenderWork();
      dispatcher_.runPending();
    }
  }

  void link(const SkillTarget& target, const std::string& name, const fs::path& to) {
    fs::create_directories(target.skillsDir);
    fs::create_directory_symlink(to, target.skillsDir / name);
  }

  fs::path mirror_;
  SelfWriteGuard guard_;
  InMemoryUserDefaults defaults_;
  ManualDispatcher dispatcher_;
  std::unique_ptr<AgentSkillManager> library_;
  std::unique_ptr<SkillsInjector> injector_;
  SkillTarget claude_;
  SkillTarget plugin_;
};

TEST_F(SkillsInjectorTest, TargetsFollowTheClientTableUnderTheHomeFolder) {
  const auto targets = SkillTarget::all();
  std::vector<std::string> ids;
  for (const auto& target : targets) ids.push_back(target.id);
  EXPECT_THAT(ids, ElementsAre("ClaudeCode", "Codex", "Windsurf", "Antigravity", "ZCode"));
  EXPECT_EQ(targets[0].skillsDir, home_ / ".claude/skills");
  EXPECT_EQ(targets[2].baseDir, home_ / ".codeium/windsurf");
  EXPECT_EQ(targets[3].mode, SkillTargetMode::pluginBridge);
  EXPECT_EQ(targets[3].skillsDir, home_ / ".gemini/config/plugins/varno-skills");
  EXPECT_EQ(targets[3].baseDir, home_ / ".gemini/config/plugins");
  EXPECT_EQ(targets[4].skillsDir, home_ / ".agents/skills");
  EXPECT_THAT(targets[1].alsoReads, ElementsAre(home_ / ".agents/skills"));
}

TEST_F(SkillsInjectorTest, MirrorRendersEachActiveSkillOnceUnderItsSlug) {
  addSkill("My Skill", "---\nname: ignored\n---\nUse when: parsing");
  addSkill("my skill", "Second");
  // The library holds the two as my-skill.md and my-skill-2.md: the stems name them.
  EXPECT_EQ(readFile(mirror_ / "my-skill/SKILL.md"),
            "---\nname: my-skill\ndescription: \"Use when: parsing\"\nx-varno-managed: true\n---\n"
            "\nUse when: parsing\n");
  EXPECT_EQ(readFile(mirror_ / "my-skill-2/SKILL.md"),
            "---\nname: my-skill-2\ndescription: Second\nx-varno-managed: true\n---\n\nSecond\n");

  // Skills that share a slug (not written yet, so named by their titles) are told apart.
  {
    ScopedAppLogCapture capture;
    AgentSkill first;
    first.title = "Twin";
    AgentSkill second;
    second.title = "twin";
    SkillsInjector::renderMirror({first, second}, home_ / "other-mirror");
    EXPECT_THAT(entries(home_ / "other-mirror"), ElementsAre("twin", "twin-2"));
    EXPECT_THAT(readFile(home_ / "other-mirror/twin-2/SKILL.md"),
                ::testing::StartsWith("---\nname: twin-2\n"));
    EXPECT_THAT(capture.lines(),
                Contains("[SkillsInjector] slug collision for \"twin\" \u2192 \"twin-2\""));
  }

  // An unchanged library renders without writing.
  const ino_t before = inodeOf(mirror_ / "my-skill/SKILL.md");
  injector_->regenerateMirror();
  EXPECT_EQ(inodeOf(mirror_ / "my-skill/SKILL.md"), before);

  // A switched-off skill's folder and a single-file skill's stale asset folder go; plain files
  // at the root stay.
  writeText(mirror_ / "notes.txt", "mine");
  writeText(mirror_ / "my-skill/scripts/old.sh", "stale");
  library_->setActive(false, {"my skill"});
  testing::finishRenders(*injector_, dispatcher_);
  EXPECT_THAT(entries(mirror_), ElementsAre("my-skill", "notes.txt"));
  EXPECT_THAT(entries(mirror_ / "my-skill"), ElementsAre("SKILL.md"));
  library_->setActive(false, {"My Skill"});
  testing::finishRenders(*injector_, dispatcher_);
  EXPECT_THAT(entries(mirror_), ElementsAre("notes.txt"));
}

TEST_F(SkillsInjectorTest, MirrorNamesAndFilesFollowTheirRules) {
  struct Case {
    std::string title;
    std::string slug;
  };
  for (const auto& [title, slug] : std::vector<Case>{
           {" -Foo--Bar- ", "foo-bar"}, {"Ωμέγα!", "skill"}, {"e\xCC\x81x_1", "x_1"}}) {
    AgentSkill skill;
    skill.title = title;
    EXPECT_EQ(SkillsInjector::defaultSafeName(skill), slug) << title;
  }

  struct Description {
    std::string text;
    std::string line;
  };
  for (const auto& [text, line] :
       std::vector<Description>{{"Plain words", "description: Plain words"},
                                {"- item", "description: \"- item\""},
                                {"#tag", "description: \"#tag\""},
                                {"say \"hi\": now", "description: \"say \\\"hi\\\": now\""},
                                {" two\nlines\t", "description: two lines"},
                                {"", "description: "}}) {
    AgentSkill skill;
    skill.title = "T";
    skill.description = text;
    skill.content = "<!--\ntitle: T\n-->\n\nBody\n";
    EXPECT_EQ(SkillsInjector::defaultComposeSkillFile(skill),
              "---\nname: t\n" + line + "\nx-varno-managed: true\n---\n\nBody\n");
  }
}

TEST_F(SkillsInjectorTest, MirrorNamesFitEveryClientAndEachSkillIsLinkedUnderItsOwn) {
  const std::string shared64 = std::string(60, 'a') + " bcd";  // 64 characters
  const std::vector<std::string> titles{
      "Database Migration Playbook for Zero-Downtime Schema Changes at Scale!",  // 70
      shared64 + " first", shared64 + " second", "Notes"};
  for (const auto& title : titles) addSkill(title);
  // A file whose stem differs from its title is named by its stem.
  writeText(library_->skillsDirectory() / "deploy-notes.md",
            "<!--\ntitle: Notes\nactive: true\n-->\n\nOther notes.\n");
  library_->loadSkills();
  testing::finishRenders(*injector_, dispatcher_);
  fs::create_directories(claude_.baseDir);
  const SkillTarget codex = SkillTarget::all(home_)[1];
  fs::create_directories(codex.baseDir);

  // The link an earlier version made under the whole title, now leading nowhere.
  const std::string oldName =
      "database-migration-playbook-for-zero-downtime-schema-changes-at-scale";
  link(claude_, oldName, mirror_ / oldName);
  const auto names = entries(mirror_);
  EXPECT_THAT(names, ElementsAre(std::string(60, 'a') + "-b-2", std::string(60, 'a') + "-bcd",
                                 "database-migration-playbook-for-zero-downtime-schema-changes-at",
                                 "deploy-notes", "notes"));
  for (const auto& name : names) {
    EXPECT_LE(name.size(), SkillsInjector::maxNameLength) << name;
    EXPECT_THAT(readFile(mirror_ / name / "SKILL.md"),
                ::testing::StartsWith("---\nname: " + name + "\n"))
        << "the name line matches the folder";
  }

  for (const auto& target : {claude_, codex}) {
    EXPECT_EQ(injector_->inject(target).newlyLinked, 5) << target.id;
    EXPECT_EQ(entries(target.skillsDir), names) << target.id;
    for (const auto& name : names) {
      EXPECT_EQ(fs::read_symlink(target.skillsDir / name), mirror_ / name) << name;
    }
    for (const auto& action : injector_->plan(target)) {
      EXPECT_EQ(action.kind, SkillActionKind::linked) << action.skillName;
    }
  }

  // A skill's own name that is 64 characters long stays whole, and a second one like it is cut
  // to make room for its suffix.
  AgentSkill exact;
  exact.title = std::string(64, 'z');
  EXPECT_THAT(SkillsInjector::mirrorNames({exact, exact}),
              ElementsAre(std::string(64, 'z'), std::string(62, 'z') + "-2"));
}

TEST_F(SkillsInjectorTest, MirrorCarriesAFolderSkillsFilesAsTheLibraryHoldsThem) {
  addSkill("Kit", "Use templates/msg.txt.",
           {{"scripts/run.sh", "aaaa"}, {"templates/msg.txt", "Hi"}, {"tip.txt", "a tip"}});
  const fs::path kit = library_->skillsDirectory() / "kit";
  writeText(kit / ".git/HEAD", "ref: refs/heads/main\n");
  injector_->regenerateMirror();
  // Helper files go where the skill goes, in whatever folder and at the top; what is hidden at
  // its top (a checkout's own files) does not.
  EXPECT_THAT(entries(mirror_ / "kit"), ElementsAre("SKILL.md", "scripts", "templates", "tip.txt"));
  EXPECT_EQ(readFile(mirror_ / "kit/scripts/run.sh"), "aaaa");
  EXPECT_EQ(readFile(mirror_ / "kit/templates/msg.txt"), "Hi");
  EXPECT_EQ(readFile(mirror_ / "kit/tip.txt"), "a tip");
  // A file the library did not change is not written again.
  const auto longAgo = fs::file_time_type::clock::now() - 48h;
  fs::last_write_time(mirror_ / "kit/tip.txt", longAgo);
  injector_->regenerateMirror();
  EXPECT_EQ(fs::last_write_time(mirror_ / "kit/tip.txt"), longAgo) << "unchanged: not copied";
  fs::remove(kit / "tip.txt");

  // A file changed in the library without changing its size is copied again; one removed there
  // goes, with the folder it leaves empty.
  writeText(kit / "scripts/run.sh", "bbbb");
  fs::remove(kit / "templates/msg.txt");
  injector_->regenerateMirror();
  EXPECT_EQ(readFile(mirror_ / "kit/scripts/run.sh"), "bbbb");
  EXPECT_THAT(entries(mirror_ / "kit"), ElementsAre("SKILL.md", "scripts"));
  EXPECT_THAT(injector_->editNotices(), IsEmpty()) << "the library's own changes are no edits";
}

// Where a client reads a skill, its files keep their modes and its header keeps the keys the
// user wrote; only the keys Varno writes (name, description, its mark) and its own library keys
// (title, active, tags) are Varno's.
TEST_F(SkillsInjectorTest, MirrorKeepsTheFilesModesAndTheSkillsOwnHeaderKeys) {
  struct Row {
    std::string library;  // the library's text of the skill
    std::string header;   // the mirror's header lines after its mark
  };
  const std::vector<Row> rows{
      {"---\nname: lint\ndescription: Lints\nactive: true\ntags: [a]\ndisable-model-invocation: "
       "true\nallowed-tools: Bash(npm run lint:*), Read\n---\nBody\n",
       "disable-model-invocation: true\nallowed-tools: Bash(npm run lint:*), Read\n"},
      {"<!--\ntitle: lint\ndescription: Lints\nactive: true\nargument-hint: [path]\n"
       "allowed-tools:\n  - Read\n-->\nBody\n",
       "argument-hint: [path]\nallowed-tools:\n  - Read\n"},
      {"<!--\ntitle: lint\ndescription: Lints\nactive: true\n-->\nBody\n", ""},
  };
  const fs::path lint = library_->skillsDirectory() / "lint";
  for (const auto& row : rows) {
    SCOPED_TRACE(row.library);
    fs::remove_all(library_->skillsDirectory());
    writeText(lint / "SKILL.md", row.library);
    writeText(lint / "scripts/run.sh", "#!/bin/sh\n");
    writeText(lint / "templates/msg.txt", "Hi\n");
    ASSERT_EQ(::chmod((lint / "scripts/run.sh").c_str(), 0755), 0);
    library_->loadSkills();
    testing::finishRenders(*injector_, dispatcher_);
    injector_->regenerateMirror();
    EXPECT_EQ(readFile(mirror_ / "lint/SKILL.md"),
              "---\nname: lint\ndescription: Lints\nx-varno-managed: true\n" + row.header +
                  "---\n\nBody\n");
    struct stat status {};
    ASSERT_EQ(::stat((mirror_ / "lint/scripts/run.sh").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0755u);
    ASSERT_EQ(::stat((mirror_ / "lint/templates/msg.txt").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
  }

  // A mode changed in the library alone reaches the mirror, though the bytes are the same.
  ASSERT_EQ(::chmod((lint / "templates/msg.txt").c_str(), 0755), 0);
  injector_->regenerateMirror();
  struct stat status {};
  ASSERT_EQ(::stat((mirror_ / "lint/templates/msg.txt").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0755u);
  EXPECT_THAT(injector_->editNotices(), IsEmpty());
}

// A render with nothing changed (every library reload, each start) costs what its skills cost:
// each skill's folder, in the library and in the mirror, is walked once, and nothing waits on
// the disk.
TEST_F(SkillsInjectorTest, ASettledRenderWalksEachFolderOnceAndSyncsNothing) {
  const std::vector<std::string> names{"alpha", "beta", "gamma"};
  for (const auto& name : names) {
    addSkill(name, "Use scripts/run.sh.",
             {{"scripts/run.sh", "#!/bin/sh\n", 0755}, {"templates/deep/msg.txt", "Hi\n"}});
  }
  injector_->regenerateMirror();
  TreeWalk::Count walks;
  const auto syncs = diskSyncCount();
  injector_->regenerateMirror();
  EXPECT_EQ(diskSyncCount(), syncs) << "synced to disk";
  std::map<fs::path, int> once;
  for (const auto& name : names) {
    once[(library_->skillsDirectory() / name).lexically_normal()] = 1;
    once[(mirror_ / name).lexically_normal()] = 1;
  }
  EXPECT_EQ(walks.byRoot(), once);

  // Files the library changed are replaced without waiting on the disk: nothing of the user's
  // is kept by it.
  for (const auto& name : names) {
    writeText(library_->skillsDirectory() / name / "scripts/run.sh", "#!/bin/sh\necho\n");
    writeText(library_->skillsDirectory() / name / "templates/deep/msg.txt", "Hello\n");
  }
  library_->loadSkills();
  testing::finishRenders(*injector_, dispatcher_);
  EXPECT_EQ(diskSyncCount(), syncs) << "synced to disk";
  for (const auto& name : names) {
    EXPECT_EQ(readFile(mirror_ / name / "templates/deep/msg.txt"), "Hello\n");
  }
  EXPECT_THAT(injector_->editNotices(), IsEmpty());
}

// A file whose stamp the record knows is not read again; every change still shows, with the
// record's stamp or without it: bytes changed at the same size with the modification time put
// back, and a mode changed alone.
TEST_F(SkillsInjectorTest, AnEditShowsWhetherOrNotTheRecordKnowsTheFilesStamp) {
  addSkill("kit", "Use scripts/run.sh.", {{"scripts/run.sh", "echo aaaa\n", 0644}});
  const fs::path kit = library_->skillsDirectory() / "kit";
  const fs::path file = mirror_ / "kit/scripts/run.sh";
  struct Row {
    std::string name;
    std::function<void()> edit;
    std::string bytes;
    unsigned mode;
  };
  const std::vector<Row> rows{
      {"SameSizeSameModificationTime",
       [&] {
         struct stat before {};
         ASSERT_EQ(::stat(file.c_str(), &before), 0);
         writeText(file, "echo bbbb\n");
         const timespec times[2] = {before.st_atim, before.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
       },
       "echo bbbb\n", 0644},
      {"ModeAlone", [&] { ASSERT_EQ(::chmod(file.c_str(), 0755), 0); }, "echo aaaa\n", 0755},
  };
  for (const bool stampKnown : {true, false}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(row.name + (stampKnown ? " with the stamp known" : " without it"));
      // The render puts back what the library holds, the record knowing the file's stamp or not.
      writeText(kit / "scripts/run.sh", "echo aaaa\n");
      ASSERT_EQ(::chmod((kit / "scripts/run.sh").c_str(), 0644), 0);
      library_->loadSkills();
      testing::finishRenders(*injector_, dispatcher_);
      ASSERT_EQ(readFile(file), "echo aaaa\n");
      {
        MirrorRecord record(mirror_);
        ASSERT_TRUE(record.find("kit"));
        auto folder = *record.find("kit");
        folder.stamps.erase("scripts/run.sh");
        if (stampKnown) folder.stamps.emplace("scripts/run.sh", *FileStamp::ofPath(file));
        record.set("kit", std::move(folder));
        record.save();
      }
      row.edit();
      injector_->regenerateMirror();
      EXPECT_EQ(readFile(kit / "scripts/run.sh"), row.bytes) << "taken into the library";
      struct stat status {};
      ASSERT_EQ(::stat((kit / "scripts/run.sh").c_str(), &status), 0);
      EXPECT_EQ(status.st_mode & 0777, row.mode);
      EXPECT_EQ(readFile(file), row.bytes) << "left where the user made it";
    }
  }
}

TEST_F(SkillsInjectorTest, LinkingTellsTheApplicationsEntriesFromTheUsers) {
  for (const auto* title : {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta"}) {
    addSkill(title);
  }
  fs::create_directories(claude_.baseDir);
  link(claude_, "beta", mirror_ / "gamma");
  link(claude_, "gamma", mirror_ / "old-slug");
  // A copy an earlier version made of the mirror's folder, byte for byte.
  injector_->regenerateMirror();
  fs::copy(mirror_ / "delta", claude_.skillsDir / "delta", fs::copy_options::recursive);
  writeText(claude_.skillsDir / "epsilon/SKILL.md", "The user's own");
  link(claude_, "zeta", home_ / "nowhere");
  link(claude_, "eta", mirror_ / "eta");
  // Left over from earlier days: a backup, and a folder carrying the managed line that nothing
  // shows to be the application's (no record, and the mirror holds no such folder).
  writeText(claude_.skillsDir / "theta.bak-20260101-000000/SKILL.md",
            "---\nx-varno-managed: true\n---\n");
  writeText(claude_.skillsDir / "retired/SKILL.md", "---\nx-varno-managed: true\n---\n");

  using Kind = SkillActionKind;
  EXPECT_THAT(
      injector_->plan(claude_),
      ElementsAre(SkillAction{"alpha", Kind::link, {}}, SkillAction{"beta", Kind::relink, {}},
                  SkillAction{"delta", Kind::relink, {}},
                  SkillAction{"epsilon", Kind::conflict, {}}, SkillAction{"eta", Kind::linked, {}},
                  SkillAction{"gamma", Kind::relink, {}}, SkillAction{"zeta", Kind::conflict, {}}));
  EXPECT_EQ(injector_->status(claude_), SkillSyncStatus::outOfSync);
  EXPECT_THAT(injector_->conflictNames(claude_), ElementsAre("epsilon", "zeta"));

  int notified = 0;
  injector_->addObserver([&] { ++notified; });
  const auto summary = injector_->inject(claude_, {"epsilon"});
  EXPECT_EQ(summary, (SkillSyncSummary{1, 3, 1, 1, 1, 0}));
  EXPECT_EQ(notified, 1);
  const std::string stamp = formatBackupStamp(kInjectNow);
  const auto backups = injector_->backupFolder(claude_);
  EXPECT_EQ(readFile(backups / ("epsilon.bak-" + stamp) / "SKILL.md"), "The user's own");
  // The application's own folder held only the mirror's bytes: nothing of it needs a copy.
  EXPECT_THAT(entries(backups), ElementsAre("epsilon.bak-" + stamp));
  for (const auto* name : {"alpha", "beta", "delta", "epsilon", "eta", "gamma"}) {
    EXPECT_EQ(fs::read_symlink(claude_.skillsDir / name), mirror_ / name) << name;
  }
  EXPECT_EQ(fs::read_symlink(claude_.skillsDir / "zeta"), home_ / "nowhere");
  EXPECT_EQ(injector_->status(claude_), SkillSyncStatus::synced);
  EXPECT_THAT(injector_->mostRecentBackupName(claude_),
              ::testing::Optional(::testing::HasSubstr(".bak-")));

  // A second inject changes nothing.
  const auto before = entries(claude_.skillsDir);
  EXPECT_EQ(injector_->inject(claude_), (SkillSyncSummary{0, 0, 0, 1, 6, 0}));
  EXPECT_EQ(entries(claude_.skillsDir), before);

  // Remove takes the links and leaves the rest; the user's own skill comes back in place of its
  // link.
  EXPECT_EQ(injector_->remove(claude_).removed, 6);
  EXPECT_THAT(entries(claude_.skillsDir),
              ElementsAre("epsilon", "retired", "theta.bak-20260101-000000", "zeta"));
  EXPECT_EQ(readFile(claude_.skillsDir / "epsilon/SKILL.md"), "The user's own");
  EXPECT_EQ(readFile(claude_.skillsDir / "retired/SKILL.md"), "---\nx-varno-managed: true\n---\n");
  EXPECT_THAT(entries(backups), IsEmpty());
  EXPECT_EQ(notified, 3);
}

// A user who copies one of the application's linked skills to change it (`cp -r
// ~/.claude/skills/deploy ~/.claude/skills/deploy-mine`) has a folder whose SKILL.md carries the
// managed line: it is the user's all the same, in every client's folder. Only what the sync
// recorded making, or a folder byte for byte the mirror's (an earlier version's copy), is the
// application's to replace or remove.
TEST_F(SkillsInjectorTest, ACopyOfALinkedSkillIsTheUsersWhateverItsSkillFileSays) {
  addSkill("deploy");
  addSkill("notes");
  addSkill("old");
  const auto codex = SkillTarget::all(home_)[1];
  const auto windsurf = SkillTarget::all(home_)[2];
  const auto zcode = SkillTarget::all(home_)[4];
  for (const auto& target : {claude_, codex, windsurf, zcode}) {
    SCOPED_TRACE(target.id);
    fs::create_directories(target.baseDir);
    injector_->inject(target);
    ASSERT_TRUE(fs::is_symlink(target.skillsDir / "deploy"));
    const auto made = MadeEntries::recorded(home_);
    EXPECT_TRUE(made.links.contains({target.skillsDir / "deploy", mirror_ / "deploy"}))
        << "the sync records each link as it makes it";

    // The user's edited copy under another name, an edited copy in place of the link, and an
    // earlier version's copy of the mirror's folder in place of another.
    const auto copy = target.skillsDir / "deploy-mine";
    fs::copy(target.skillsDir / "deploy", copy, fs::copy_options::recursive);
    ASSERT_TRUE(fs::is_directory(fs::symlink_status(copy)));
    const std::string copyText = readFile(copy / "SKILL.md") + "Deploy to staging first.\n";
    writeText(copy / "SKILL.md", copyText);
    fs::remove(target.skillsDir / "notes");
    fs::copy(mirror_ / "notes", target.skillsDir / "notes", fs::copy_options::recursive);
    const std::string notesText = readFile(mirror_ / "notes/SKILL.md") + "Mine.\n";
    writeText(target.skillsDir / "notes/SKILL.md", notesText);
    fs::remove(target.skillsDir / "old");
    fs::copy(mirror_ / "old", target.skillsDir / "old", fs::copy_options::recursive);

    using Kind = SkillActionKind;
    // The copy names itself "deploy": a link beside it would list the name twice.
    EXPECT_THAT(injector_->plan(target), ElementsAre(SkillAction{"deploy", Kind::conflict, {}},
                                                     SkillAction{"notes", Kind::conflict, {}},
                                                     SkillAction{"old", Kind::relink, {}}));
    injector_->inject(target);
    EXPECT_EQ(fs::read_symlink(target.skillsDir / "old"), mirror_ / "old");
    EXPECT_EQ(readFile(copy / "SKILL.md"), copyText);
    EXPECT_EQ(readFile(target.skillsDir / "notes/SKILL.md"), notesText);

    injector_->remove(target);
    EXPECT_THAT(entries(target.skillsDir), ElementsAre("deploy-mine", "notes"));
    EXPECT_EQ(readFile(copy / "SKILL.md"), copyText);
    EXPECT_EQ(readFile(target.skillsDir / "notes/SKILL.md"), notesText);
    EXPECT_FALSE(fs::exists(injector_->backupFolder(target))) << "nothing was moved aside";
    fs::remove_all(target.skillsDir);
  }
}

// The plug-in folder is the application's; what the user puts into it is not.
TEST_F(SkillsInjectorTest, RemovingThePluginLeavesWhatTheUserPutIntoItsFolder) {
  addSkill("alpha");
  fs::create_directories(plugin_.baseDir);
  injector_->inject(plugin_);
  EXPECT_TRUE(MadeEntries::recorded(home_).folders.contains(plugin_.skillsDir));
  fs::copy(plugin_.skillsDir / "skills/alpha", plugin_.skillsDir / "alpha-mine",
           fs::copy_options::recursive);
  writeText(plugin_.skillsDir / "alpha-mine/SKILL.md", "Mine");

  EXPECT_EQ(injector_->remove(plugin_).removed, 1);
  EXPECT_THAT(entries(plugin_.skillsDir), ElementsAre("alpha-mine"));
  EXPECT_EQ(readFile(plugin_.skillsDir / "alpha-mine/SKILL.md"), "Mine");
  EXPECT_FALSE(injector_->holdsManagedEntries(plugin_)) << "nothing of the plug-in is left";

  // A folder of the user's where the plug-in's link goes stays; the plug-in is not linked.
  writeText(plugin_.skillsDir / "skills/mine.md", "Mine too");
  injector_->inject(plugin_);
  EXPECT_EQ(readFile(plugin_.skillsDir / "skills/mine.md"), "Mine too");
  EXPECT_FALSE(fs::is_symlink(plugin_.skillsDir / "skills"));
}

TEST_F(SkillsInjectorTest, AReplacedSkillIsKeptWhereNoClientLoadsItAndComesBackOnRemove) {
  addSkill("alpha");
  const std::string stamp = formatBackupStamp(kInjectNow);
  for (const auto& target : {claude_, SkillTarget::all(home_)[1]}) {
    SCOPED_TRACE(target.id);
    writeText(target.skillsDir / "alpha/SKILL.md", "---\nname: alpha\n---\nThe user's own");
    writeText(target.skillsDir / "alpha/scripts/run.sh", "echo mine");

    EXPECT_EQ(injector_->inject(target, {"alpha"}).replaced, 1);
    EXPECT_THAT(entries(target.skillsDir), ElementsAre("alpha")) << "only the link is loaded";
    EXPECT_EQ(injector_->backupFolder(target), home_ / ".agent/backups/skills" / target.id);
    const std::string shown = "~/.agent/backups/skills/" + target.id + "/";
    EXPECT_EQ(injector_->mostRecentBackupName(target), shown + "alpha.bak-" + stamp);
    EXPECT_EQ(injector_->backupNamePattern(target), shown + "<skill>.bak-\u2026");

    EXPECT_EQ(injector_->remove(target).removed, 1);
    EXPECT_FALSE(fs::is_symlink(target.skillsDir / "alpha"));
    EXPECT_EQ(readFile(target.skillsDir / "alpha/SKILL.md"),
              "---\nname: alpha\n---\nThe user's own");
    EXPECT_EQ(readFile(target.skillsDir / "alpha/scripts/run.sh"), "echo mine");
    EXPECT_THAT(entries(target.skillsDir), ElementsAre("alpha"));
  }
}

TEST_F(SkillsInjectorTest, AFolderTwoClientsReadIsLinkedWithTheConflictsOfBoth) {
  addSkill("team-style");
  addSkill("other");
  const auto codex = SkillTarget::all(home_)[1];
  const auto zcode = SkillTarget::all(home_)[4];
  ASSERT_EQ(zcode.skillsDir, home_ / ".agents/skills");
  fs::create_directories(zcode.baseDir);
  // The user keeps their own team-style for Codex and did not choose to replace it.
  writeText(codex.skillsDir / "team-style/SKILL.md", "---\nname: team-style\n---\nMine");
  EXPECT_EQ(injector_->inject(codex, {}).skipped, 1);

  // Linking for ZCode leaves team-style out of the folder Codex reads too, and says why.
  const auto plan = injector_->plan(zcode);
  ASSERT_EQ(plan.size(), 2u);
  EXPECT_EQ(plan[1], (SkillAction{"team-style", SkillActionKind::keptByClient, "OpenAI Codex"}));
  EXPECT_EQ(plan[0].kind, SkillActionKind::link);
  injector_->inject(zcode, {});
  EXPECT_THAT(entries(zcode.skillsDir), ElementsAre("other"));
  EXPECT_EQ(injector_->status(zcode), SkillSyncStatus::synced);

  // A link an earlier sync put there goes at the next one.
  fs::create_directory_symlink(mirror_ / "team-style", zcode.skillsDir / "team-style");
  injector_->inject(zcode, {});
  EXPECT_THAT(entries(zcode.skillsDir), ElementsAre("other"));

  // Once the user replaces it for Codex, the shared folder gets the library's too.
  EXPECT_EQ(injector_->inject(codex, {"team-style"}).replaced, 1);
  EXPECT_EQ(injector_->plan(zcode)[1].kind, SkillActionKind::link);
  injector_->inject(zcode, {});
  EXPECT_THAT(entries(zcode.skillsDir), ElementsAre("other", "team-style"));

  // The user's own skill in the shared folder keeps Codex's own folder from a second copy.
  injector_->remove(codex);
  injector_->remove(zcode);
  fs::remove_all(codex.skillsDir / "team-style");
  writeText(zcode.skillsDir / "team-style/SKILL.md", "---\nname: team-style\n---\nMine");
  EXPECT_EQ(injector_->plan(codex)[1],
            (SkillAction{"team-style", SkillActionKind::keptByClient, "OpenAI Codex"}));
  EXPECT_EQ(injector_->plan(zcode)[1].kind, SkillActionKind::conflict);
}

// Clients list skills by the name in SKILL.md: the user's own skill of a library skill's name
// is a conflict in whatever folder it is kept, so the client never lists that name twice.
TEST_F(SkillsInjectorTest, TheUsersSkillOfTheSameNameInAnotherFolderIsAConflict) {
  addSkill("deploy");
  const auto codex = SkillTarget::all(home_)[1];
  const auto shared = SkillTarget::all(home_)[4];  // ~/.agents/skills, which Codex reads too
  fs::create_directories(shared.baseDir);
  using Kind = SkillActionKind;
  struct Shape {
    const char* label;
    fs::path folder;   // where the user's skill is kept
    std::string text;  // its SKILL.md
    SkillAction codexAction;
  };
  const Shape shapes[] = {
      {"in Codex's folder",
       codex.skillsDir / "my-deploy",
       "---\nname: deploy\n---\nMine",
       {"deploy", Kind::conflict, {}}},
      {"quoted, in Codex's folder",
       codex.skillsDir / "ops",
       "---\nname: \"deploy\"\n---\nMine",
       {"deploy", Kind::conflict, {}}},
      {"in the shared folder Codex reads",
       shared.skillsDir / "my-deploy",
       "---\nname: deploy\n---\nMine",
       {"deploy", Kind::keptByClient, "OpenAI Codex"}},
      {"another name",
       codex.skillsDir / "my-deploy",
       "---\nname: deploy-staging\n---\nMine",
       {"deploy", Kind::linked, {}}},
      {"the user's copy of the application's, managed line and all",
       codex.skillsDir / "old",
       "---\nname: deploy\nx-varno-managed: true\n---\n",
       {"deploy", Kind::conflict, {}}},
  };
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.label);
    writeText(shape.folder / "SKILL.md", shape.text);
    // A link an earlier sync made goes when it would list the name twice.
    link(codex, "deploy", mirror_ / "deploy");
    EXPECT_THAT(injector_->plan(codex), ElementsAre(shape.codexAction));
    injector_->inject(codex, {});
    EXPECT_EQ(fs::is_symlink(codex.skillsDir / "deploy"), shape.codexAction.kind == Kind::linked);
    EXPECT_EQ(readFile(shape.folder / "SKILL.md"), shape.text);
    fs::remove(codex.skillsDir / "deploy");
    fs::remove_all(shape.folder);
  }

  // Asked to replace it, the application leaves the user's folder as it is all the same.
  writeText(codex.skillsDir / "my-deploy/SKILL.md", "---\nname: deploy\n---\nMine");
  EXPECT_EQ(injector_->inject(codex, {"deploy"}).skipped, 1);
  EXPECT_THAT(entries(codex.skillsDir), ElementsAre("my-deploy"));
}

TEST_F(SkillsInjectorTest, AFolderWhoseBackupFailsIsNeitherReplacedNorRemoved) {
  addSkill("alpha");
  addSkill("beta");
  writeText(claude_.skillsDir / "alpha/SKILL.md", "---\nx-varno-managed: true\n---\nMine now");
  writeText(claude_.skillsDir / "beta/SKILL.md", "The user's");
  // A backup with the same stamp is there already, so copying again fails.
  const std::string stamp = formatBackupStamp(kInjectNow);
  for (const auto* name : {"alpha", "beta"}) {
    fs::create_directories(injector_->backupFolder(claude_) /
                           (std::string(name) + ".bak-" + stamp));
  }

  EXPECT_EQ(injector_->inject(claude_, {"beta"}), (SkillSyncSummary{0, 0, 0, 2, 0, 0}));
  EXPECT_EQ(readFile(claude_.skillsDir / "alpha/SKILL.md"),
            "---\nx-varno-managed: true\n---\nMine now");
  EXPECT_EQ(readFile(claude_.skillsDir / "beta/SKILL.md"), "The user's");
  EXPECT_EQ(injector_->remove(claude_).removed, 0);
  EXPECT_TRUE(fs::exists(claude_.skillsDir / "alpha/SKILL.md"));
}

TEST_F(SkillsInjectorTest, PluginClientGetsItsOwnFolderLinkedToTheMirrorRoot) {
  addSkill("alpha");
  EXPECT_EQ(injector_->inject(plugin_), SkillSyncSummary{}) << "not installed";
  EXPECT_EQ(injector_->status(plugin_), SkillSyncStatus::clientMissing);
  fs::create_directories(plugin_.baseDir);
  EXPECT_EQ(injector_->status(plugin_), SkillSyncStatus::notLinked);
  EXPECT_THAT(injector_->plan(plugin_), IsEmpty());

  EXPECT_EQ(injector_->inject(plugin_).newlyLinked, 1);
  const std::string manifest = readFile(plugin_.skillsDir / "plugin.json");
  EXPECT_EQ(manifest,
            "{\n  \"name\": \"varno-skills\",\n  \"description\": \"User skills from Varno "
            "(~/.agent/skills)\",\n  \"version\": \"1.0.0\",\n  \"skills\": true\n}\n");
  EXPECT_EQ(manifest.size(), 130u);
  EXPECT_EQ(fs::read_symlink(plugin_.skillsDir / "skills"), mirror_);
  EXPECT_EQ(injector_->status(plugin_), SkillSyncStatus::synced);
  EXPECT_TRUE(injector_->holdsManagedEntries(plugin_));

  EXPECT_EQ(injector_->inject(plugin_).alreadyLinked, 1);
  fs::remove(plugin_.skillsDir / "skills");
  EXPECT_EQ(injector_->status(plugin_), SkillSyncStatus::outOfSync);
  EXPECT_EQ(injector_->inject(plugin_).relinked, 1);

  EXPECT_EQ(injector_->remove(plugin_).removed, 1);
  EXPECT_FALSE(fs::exists(plugin_.skillsDir));
  EXPECT_TRUE(fs::exists(mirror_ / "alpha/SKILL.md"));
  EXPECT_FALSE(injector_->holdsManagedEntries(plugin_));
}

TEST_F(SkillsInjectorTest, AutoSyncRunsOnceASecondAfterTheLastLibraryChange) {
  const auto codex = SkillTarget::all(home_)[1];
  injector_->setTargets({claude_, plugin_, codex});
  fs::create_directories(claude_.baseDir);
  fs::create_directories(plugin_.baseDir);
  addSkill("alpha");
  library_->loadSkills();
  testing::finishRenders(*injector_, dispatcher_);
  library_->loadSkills();
  testing::finishRenders(*injector_, dispatcher_);

  dispatcher_.advance(999ms);
  settle();
  EXPECT_FALSE(fs::is_symlink(claude_.skillsDir / "alpha"));
  dispatcher_.advance(1ms);
  settle();
  EXPECT_TRUE(fs::is_symlink(claude_.skillsDir / "alpha")) << "never linked, but installed";
  EXPECT_FALSE(fs::exists(plugin_.skillsDir)) << "the plug-in client without its folder";
  EXPECT_FALSE(fs::exists(codex.baseDir));
  EXPECT_EQ(dispatcher_.pendingCount(), 0u);

  struct Setting {
    std::optional<AnyCodable> value;
    bool runs;
  };
  for (const auto& [value, runs] :
       std::vector<Setting>{{AnyCodable(false), false}, {AnyCodable(std::string("no")), true}}) {
    defaults_.setValue(SkillsInjector::autoSyncKey, *value);
    fs::remove(claude_.skillsDir / "alpha");
    library_->loadSkills();
    testing::finishRenders(*injector_, dispatcher_);
    dispatcher_.advance(2s);
    settle();
    EXPECT_EQ(fs::is_symlink(claude_.skillsDir / "alpha"), runs);
  }
}

TEST_F(SkillsInjectorTest, LegacyPluginFolderMovesOnce) {
  const fs::path legacy = home_ / ".gemini/config/plugins/marrowby-skills";
  writeText(legacy / "plugin.json", "old");
  injector_->migrateLegacyPluginDirIfNeeded();
  EXPECT_FALSE(fs::exists(legacy));
  EXPECT_EQ(readFile(plugin_.skillsDir / "plugin.json"), "old");
  EXPECT_EQ(defaults_.boolean(SkillsInjector::pluginMigratedKey), true);

  // Once done, never again.
  writeText(legacy / "plugin.json", "older");
  injector_->migrateLegacyPluginDirIfNeeded();
  EXPECT_TRUE(fs::exists(legacy));

  // Beside a current folder the legacy one just goes.
  defaults_.removeValue(SkillsInjector::pluginMigratedKey);
  injector_->migrateLegacyPluginDirIfNeeded();
  EXPECT_FALSE(fs::exists(legacy));
  EXPECT_EQ(readFile(plugin_.skillsDir / "plugin.json"), "old");
  EXPECT_EQ(defaults_.boolean(SkillsInjector::pluginMigratedKey), true);
}

}  // namespace
}  // namespace varno
