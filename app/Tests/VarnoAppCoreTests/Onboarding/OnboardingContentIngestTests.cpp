/*
 * Tests how onboarding finds skills and rules in the clients' folders and copies them into the
 * library under .agent/skills. The real skill manager and ingest work on a temporary home, while
 * rule imports go to a small recorder that answers with lengths the test sets. Scans yield source
 * paths, those paths go to the conflict check or the ingest, and a report returns the stems
 * written and the warnings. The last test follows one folder skill further, through the link
 * another client reads and into a backup snapshot.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "Managers/Onboarding/LiveContentLibrary.hpp"
#include "Managers/Onboarding/OnboardingContentIngest.hpp"
#include "Managers/Skills/SkillsInjector.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/SkillsRules/SkillFile.hpp"
#include "Sync/Setup/SkillFolderSnapshot.hpp"
#include "VarnoControlPlane/InMemoryUserDefaults.hpp"
#include "VarnoControlPlane/ManualDispatcher.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"

namespace varno {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// The real skill library; rules imports recorded, with the lengths the test gives.
struct Rules {
  // Ids in the order of the calls, including those whose answer was nothing or zero.
  Strings imports;
  std::map<std::string, std::size_t> texts;

  // Gives three kinds of answer: no value for an id without an entry, zero for a text that is
  // empty, and a positive length for a real import. The ingest test uses 12 for ClaudeCode and 0
  // for Codex.
  std::optional<std::size_t> import(const RuleTarget& target) {
    imports.push_back(target.id);
    const auto found = texts.find(target.id);
    if (found == texts.end()) return std::nullopt;
    return found->second;
  }
};

class OnboardingContentIngestTest : public testing::TemporaryHomeTest {
 protected:
  // The lambda reaches rules_ through this, and ingest_ is given library_, so the members must
  // stay declared in this order.
  OnboardingContentIngestTest()
      : skills_(home_, guard_),
        library_(skills_, [this](const RuleTarget& target) { return rules_.import(target); }),
        ingest_(home_, home_ / ".agent", home_ / ".agent/skills", library_) {}

  // Reads a skill kept as a single file; a folder skill lies under its stem without the .md and is
  // read directly by the tests.
  std::string installed(const std::string& stem) const {
    return readFile(home_ / ".agent/skills" / (stem + ".md"));
  }

  static void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    writeFileAtomically(file, text);
  }
  // Follows links, so it can check a script through a client's link. A path that cannot be
  // examined gives 0, which no expected mode equals.
  static unsigned modeOf(const fs::path& file) {
    struct stat status {};
    return ::stat(file.c_str(), &status) == 0 ? status.st_mode & 07777u : 0u;
  }
  static std::string named(const std::string& name) {
    return "---\nname: " + name + "\n---\nbody\n";
  }

  SelfWriteGuard guard_;
  AgentSkillManager skills_;
  Rules rules_;
  LiveContentLibrary library_;
  OnboardingContentIngest ingest_;
};

TEST_F(OnboardingContentIngestTest, TheScanListsSkillsOnceSortedByName) {
  // The Claude folder is scanned before the Codex one, and this decides which client a skill
  // reachable from both is listed under.
  const auto claude = home_ / ".claude/skills";
  const auto codex = home_ / ".codex/skills";
  // A lone .md file without a header is named after its stem, here gamma. Not listed are a folder
  // without SKILL.md, other extensions, an upper-case .MD, a .bak copy and a hidden file.
  write(claude / "gamma.md", "no header");
  write(claude / "b/SKILL.md", named("Beta"));
  write(claude / "b/notes.md", "x");
  write(claude / "b/.hidden", "x");
  write(claude / "nofile/README.txt", "x");
  write(claude / "README.txt", "x");
  write(claude / "notes.MD", "x");
  write(claude / "old.md.bak-20260101-000000", "x");
  write(claude / ".secret.md", "x");
  write(home_ / "shared/a/SKILL.md", named("alpha"));
  // Both clients link to this one folder. The scan compares resolved paths, so it appears once
  // although the links have different names.
  fs::create_directory_symlink(home_ / "shared/a", claude / "a-link");
  fs::create_directories(codex);
  fs::create_directory_symlink(home_ / "shared/a", codex / "again");
  write(home_ / "bar/SKILL.md", "no name here");
  // Without a name in the header, the name comes from the folder the link leads to: the skill is
  // listed as bar and not as foo.
  fs::create_directory_symlink(home_ / "bar", codex / "foo");
  write(home_ / ".agent/skills-rendered/m/SKILL.md", named("managed"));
  // A link into skills-rendered is still listed, but marked as managed, so a caller can tell it
  // from the user's own skills.
  fs::create_directory_symlink(home_ / ".agent/skills-rendered/m", codex / "m");

  const auto skills = ingest_.scanSkills();
  Strings names;
  for (const auto& skill : skills) names.push_back(skill.name);
  // The order ignores case; a plain byte comparison would put Beta first.
  EXPECT_EQ(names, (Strings{"alpha", "bar", "Beta", "gamma", "managed"}));
  EXPECT_EQ(skills[0].toolDisplayName, "Claude Code") << "listed once, under the first folder";
  EXPECT_EQ(skills[0].sourcePath, fs::canonical(home_ / "shared/a").string());
  EXPECT_EQ(skills[1].toolDisplayName, "OpenAI Codex");
  // SKILL.md and notes.md are counted, the hidden file is not.
  EXPECT_EQ(skills[2].fileCount, 2);
  EXPECT_TRUE(skills[2].isDirectory);
  EXPECT_FALSE(skills[3].isDirectory);
  EXPECT_TRUE(skills[4].isVarnoManaged);
  EXPECT_FALSE(skills[0].isVarnoManaged);
  // A path that is not there counts as one file, not as zero.
  EXPECT_EQ(OnboardingContentIngest::countFiles(home_ / "nowhere"), 1);

  const auto rules = ingest_.scanRules();
  // Every known target gets a row even if its file is missing, so callers must look at exists
  // before offering an import.
  ASSERT_EQ(rules.size(), RuleTarget::all().size());
  EXPECT_FALSE(rules[0].exists);
}

TEST_F(OnboardingContentIngestTest, AnImportedSkillKeepsItsDescriptionAndTags) {
  // The same skill is imported with each line ending, because a carriage return left on a header
  // line would end up in the description or the tags.
  const std::string ending[] = {"\n", "\r\n"};
  for (const auto& eol : ending) {
    SCOPED_TRACE(::testing::PrintToString(eol));
    // Clears the library between passes. Otherwise the second import would meet the first one's
    // stem and be stored under a numbered name.
    fs::remove_all(home_ / ".agent/skills");
    const auto source = home_ / ".claude/skills/commit-helper/SKILL.md";
    write(source, "---" + eol + "name: commit-helper" + eol +
                      "description: Writes clear conventional commit messages from a staged "
                      "diff." +
                      eol + "tags: [git, writing]" + eol + "---" + eol + eol +
                      "1. Run `git diff --staged`." + eol);
    // The path given is the skill's folder, not its SKILL.md, the same form the scan reports for a
    // folder skill.
    const auto report = ingest_.ingest({}, {source.parent_path().string()}, {});
    ASSERT_EQ(report.importedSkillStems, (Strings{"commit-helper"}));

    // Reloads from disk, so the values checked are those the import wrote.
    skills_.loadSkills();
    ASSERT_EQ(skills_.skills().size(), 1u);
    const auto& skill = skills_.skills()[0];
    EXPECT_EQ(skill.description, "Writes clear conventional commit messages from a staged diff.");
    EXPECT_EQ(skill.tags, (Strings{"git", "writing"}));
    // The mirror gives the clients the author's words, the line they load the skill by.
    EXPECT_NE(SkillsInjector::defaultComposeSkillFile(skill).find(
                  "description: Writes clear conventional commit messages from a staged diff.\n"),
              std::string::npos)
        << SkillsInjector::defaultComposeSkillFile(skill);
    // So does the store's reading of the library, which the skill search ranks by.
    const auto stored = skillfile::parseSkill(skill.content, "commit-helper");
    EXPECT_EQ(stored.description, skill.description);
  }
}

TEST_F(OnboardingContentIngestTest, ConflictsAreTheStemsTheLibraryHolds) {
  // The name is put in lower case, its space becomes a dash and the final mark is dropped. When
  // nothing usable is left, as with "?!", the stem falls back to skill.
  EXPECT_EQ(library_.skillStem("My Skill!"), "my-skill");
  EXPECT_EQ(library_.skillStem("?!"), "skill");
  write(home_ / "in/one.md", named("My Skill"));
  write(home_ / "in/two/SKILL.md", named("Other"));
  // A stem is taken by either a file or a folder of that name, and the content does not matter:
  // one holds no header and the other is empty.
  write(home_ / ".agent/skills/my-skill.md", "taken");
  fs::create_directories(home_ / ".agent/skills/other");
  write(home_ / ".agent/skills/managed.md", named("My Skill"));
  // Four paths give two conflicts. managed.md has a clashing name but already lies in the library,
  // and none.md does not exist, so neither is reported. The result puts one.md before two, the
  // reverse of the order given.
  const auto conflicts = ingest_.detectSkillConflicts(
      {(home_ / "in/two").string(), (home_ / "in/one.md").string(),
       (home_ / ".agent/skills/managed.md").string(), (home_ / "in/none.md").string()});
  ASSERT_EQ(conflicts.size(), 2u);
  EXPECT_EQ(conflicts[0],
            (SkillConflict{(home_ / "in/one.md").string(), "My Skill", "your tools", "my-skill"}));
  EXPECT_EQ(conflicts[1].existingStem, "other");
  EXPECT_EQ(skillConflictResolution("keepBoth"), SkillConflictResolution::keepBoth);
  // The raw names are matched with exact case, and an unknown one gives no value instead of a
  // default.
  EXPECT_EQ(skillConflictResolution("Skip"), std::nullopt);
  EXPECT_EQ(rawValue(SkillConflictResolution::overwrite), "overwrite");
}

TEST_F(OnboardingContentIngestTest, IngestWarnsOncePerProblemAndNeverFails) {
  // A length of 12 counts as an import, while 0 leads to the warning about empty or already
  // imported rules.
  rules_.texts = {{"ClaudeCode", 12}, {"Codex", 0}};
  write(home_ / "in/a.md", named("My Skill"));
  write(home_ / "in/b.md", named("B"));
  write(home_ / "in/c.md", named("C"));
  write(home_ / "in/d/SKILL.md", named("D"));
  // The helper files in d differ in how they must fare: run.sh, ref.md and notes.md are copied,
  // while .hidden and the link are left out and named in one warning.
  write(home_ / "in/d/scripts/run.sh", "#!/bin/sh\n");
  write(home_ / "in/d/references/deep/ref.md", "ref");
  write(home_ / "in/d/scripts/.hidden", "h");
  write(home_ / "in/d/notes.md", "beside SKILL.md");
  write(home_ / "secret.key", "key");
  // The link leads out of the skill's folder; following it would copy an unrelated file of the
  // user into the library.
  fs::create_symlink(home_ / "secret.key", home_ / "in/d/scripts/key");
  write(home_ / ".agent/skills/my-skill.md", "taken");
  write(home_ / ".agent/skills/b.md", "taken");
  write(home_ / ".agent/skills-rendered/x.md", named("X"));

  // Choices are keyed by source path. in/a.md has none, so its clash falls back to keeping both
  // and it becomes my-skill-2. The unknown rule id nope is passed over without a warning.
  const auto report = ingest_.ingest(
      {"ClaudeCode", "nope", "Codex"},
      {(home_ / "in/a.md").string(), (home_ / "in/b.md").string(), (home_ / "in/c.md").string(),
       (home_ / "in/d").string(), (home_ / "in/missing.md").string(),
       (home_ / ".agent/skills-rendered/x.md").string()},
      {{(home_ / "in/b.md").string(), SkillConflictResolution::skip},
       {(home_ / "in/c.md").string(), SkillConflictResolution::overwrite}});

  // Rules in table order, whatever the order given.
  Strings expectedRules;
  // The expected order is taken from the table itself, so a reordered table does not break the
  // test.
  for (const auto& target : RuleTarget::all()) {
    if (target.id == "ClaudeCode" || target.id == "Codex") expectedRules.push_back(target.id);
  }
  EXPECT_EQ(rules_.imports, expectedRules);
  // Codex was asked too, as the recorder shows, but its length of 0 keeps it out of the imported
  // list.
  EXPECT_EQ(report.importedRuleTargetIDs, Strings{"ClaudeCode"});
  // Stems follow the order of the paths given and stand only for skills that were written; the
  // skipped, missing and managed ones leave none.
  EXPECT_EQ(report.importedSkillStems, (Strings{"my-skill-2", "c", "d"}));
  // Warnings about rules come before those about skills, and the skill warnings follow the order
  // of the paths. The whole list is compared, so an extra or repeated warning fails as well.
  EXPECT_EQ(report.warnings,
            (Strings{"OpenAI Codex: rules already imported or empty \u2014 left unchanged.",
                     "A skill named \u2018My Skill\u2019 already existed \u2014 imported as "
                     "\u2018my-skill-2\u2019 to avoid overwriting it.",
                     "Kept your existing \u2018b\u2019 \u2014 skipped the imported \u2018B\u2019.",
                     "Replaced your existing \u2018c\u2019 with the imported \u2018C\u2019.",
                     "Imported \u2018D\u2019 without scripts/.hidden, scripts/key \u2014 hidden "
                     "files and links stay only where they were.",
                     "Couldn\u2019t read skill at " + (home_ / "in/missing.md").string() +
                         " \u2014 skipped.",
                     "Skipped \u2018x.md\u2019 \u2014 it is already managed by Varno."}));
  EXPECT_NE(installed("my-skill-2").find("body"), std::string::npos);
  EXPECT_EQ(readFile(home_ / ".agent/skills/b.md"), "taken");
  EXPECT_NE(installed("c").find("body"), std::string::npos) << "overwritten";
  // The folder skill comes whole, never with a hidden file or a link.
  const auto d = home_ / ".agent/skills/d";
  EXPECT_EQ(readFile(d / "scripts/run.sh"), "#!/bin/sh\n");
  EXPECT_EQ(readFile(d / "references/deep/ref.md"), "ref");
  EXPECT_EQ(readFile(d / "notes.md"), "beside SKILL.md");
  EXPECT_FALSE(fs::exists(d / "scripts/.hidden"));
  // Examines the entry itself. A plain exists() follows links and would also be false for a link
  // whose target is gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(d / "scripts/key")));
}

// A skill whose SKILL.md names a file beside it is imported whole from either client's folder:
// the other client's link reaches the file, and a backup of the library carries it.
// The import, the library, the mirror a client reads through its link and a backup: each holds
// the whole folder, every file with its mode, and the skill's own header keys.
TEST_F(OnboardingContentIngestTest, AFolderSkillsHelperFilesGoWhereTheSkillGoes) {
  struct Row {
    const char* from;
    // Points at the client the skill did not come from: a skill from the Claude folder is mirrored
    // to entry 1, one from the Codex folder to entry 0.
    std::size_t otherClient;  // in SkillTarget::all()
  };
  // Beyond name and description the header has a list, a boolean and a quoted string, so that a
  // rewrite which reformats or reorders the values would show in the comparison further down.
  const std::string header =
      "---\nname: commit-helper\ndescription: Writes commits\nallowed-tools:\n  - Bash(git:*)\n"
      "  - Read\ndisable-model-invocation: true\nargument-hint: \"[message]\"\n---\n";
  for (const Row row : {Row{".claude/skills", 1}, Row{".codex/skills", 0}}) {
    SCOPED_TRACE(row.from);
    // All three trees go before each row. A library left from the first row would turn the second
    // import into a conflict, and an old client folder would add to the scan.
    fs::remove_all(home_ / ".agent");
    fs::remove_all(home_ / ".claude");
    fs::remove_all(home_ / ".codex");
    const auto source = home_ / row.from / "commit-helper";
    write(source / "SKILL.md", header + "Use templates/msg.txt and scripts/run.sh\n");
    write(source / "templates/msg.txt", "feat: <summary>\n");
    write(source / "checklist.md", "- tests\n");
    write(source / "scripts/run.sh", "#!/bin/sh\ngit commit\n");
    // Set after the write, so the script certainly starts out executable and a lost bit can be
    // blamed on a later copy.
    ASSERT_EQ(::chmod((source / "scripts/run.sh").c_str(), 0755), 0);
    const auto other = SkillTarget::all(home_)[row.otherClient];
    fs::create_directories(other.skillsDir);

    const auto scanned = ingest_.scanSkills();
    ASSERT_EQ(scanned.size(), 1u);
    // The four files are SKILL.md, checklist.md, templates/msg.txt and scripts/run.sh; files in
    // subfolders count.
    EXPECT_EQ(scanned[0].fileCount, 4);
    const auto report = ingest_.ingest({}, {scanned[0].sourcePath}, {});
    EXPECT_EQ(report.importedSkillStems, Strings{"commit-helper"});
    // Compared with an empty list, so that a failure prints the unexpected warnings.
    EXPECT_EQ(report.warnings, Strings{});
    const auto library = home_ / ".agent/skills/commit-helper";
    EXPECT_EQ(readFile(library / "templates/msg.txt"), "feat: <summary>\n");
    EXPECT_EQ(readFile(library / "checklist.md"), "- tests\n");
    EXPECT_EQ(modeOf(library / "scripts/run.sh"), 0755u);
    EXPECT_EQ(modeOf(library / "checklist.md"), 0644u);

    InMemoryUserDefaults defaults;
    ManualDispatcher dispatcher;
    SkillsInjector injector(home_, skills_, defaults, dispatcher);
    // Builds the client's view from the library the import has just filled, so it must come after
    // the ingest.
    injector.inject(other);
    const auto linked = other.skillsDir / "commit-helper";
    // Only the skill's folder is a link; the reads below go through it to the rendered copy.
    ASSERT_TRUE(fs::is_symlink(linked));
    EXPECT_EQ(readFile(linked / "templates/msg.txt"), "feat: <summary>\n");
    EXPECT_EQ(readFile(linked / "checklist.md"), "- tests\n");
    // An agent runs the script where its client reads the skill.
    EXPECT_EQ(modeOf(linked / "scripts/run.sh"), 0755u);
    // Asks the system whether this process may run the script, which the mode bits alone do not
    // settle.
    EXPECT_EQ(::access((linked / "scripts/run.sh").c_str(), X_OK), 0);
    // The client reads the skill's own switches there, in the order and form the user wrote.
    EXPECT_EQ(readFile(linked / "SKILL.md"),
              "---\nname: commit-helper\ndescription: Writes commits\nx-varno-managed: true\n"
              "allowed-tools:\n  - Bash(git:*)\n  - Read\ndisable-model-invocation: true\n"
              "argument-hint: \"[message]\"\n---\n\nUse templates/msg.txt and scripts/run.sh\n");

    // The snapshot reads the library and not the client's link. SKILL.md is not among the assets;
    // the helper files are listed by relative path in ascending order, each with its bytes and
    // mode, so a restored script can stay executable.
    const auto backedUp = snapshotSkills(home_ / ".agent/skills");
    ASSERT_EQ(backedUp.size(), 1u);
    ASSERT_TRUE(backedUp[0].assets);
    EXPECT_EQ(*backedUp[0].assets,
              (std::vector<PortableSkillAsset>{{"checklist.md", "- tests\n", 0644},
                                               {"scripts/run.sh", "#!/bin/sh\ngit commit\n", 0755},
                                               {"templates/msg.txt", "feat: <summary>\n", 0644}}));
  }
}

}  // namespace
}  // namespace varno
