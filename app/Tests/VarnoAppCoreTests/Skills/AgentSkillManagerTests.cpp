/*
 * Checks how skills are listed, switched, saved, deleted, restored and installed as Markdown files
 * or as folders holding a SKILL.md. The tests put files straight into the skills folder, load the
 * manager and then compare its list and the files on disk with what they expect. Changes made
 * through the manager should reload the list, be marked in the SelfWriteGuard as its own, and hand
 * a skill to the trash before another text replaces it. Failures come out as log lines, so those
 * cases capture the log instead of expecting a throw.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Managers/Skills/AgentSkillManager.hpp"
#include "Managers/Support/AppLog.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "Trash/FakeTrash.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "VarnoTestSupport/TestText.hpp"

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace varno {
namespace {

class AgentSkillManagerTest : public testing::TemporaryHomeTest {
 protected:
  // Nothing is loaded here, so a test can lay out its files first. The observer and the after-load
  // hook are in place before the first load, and both counters start from zero.
  void SetUp() override {
    TemporaryHomeTest::SetUp();
    skills_ = home_ / ".agent/skills";
    fs::create_directories(skills_);
    manager_ = std::make_unique<AgentSkillManager>(home_, guard_);
    manager_->setTrash(&trash_);
    manager_->addObserver([this] { ++published_; });
    manager_->setAfterLoad([this] { ++afterLoads_; });
  }

  // Writes past the manager: the list does not change until the next load, and the guard is not
  // told, just as when a user edits a file by hand.
  void write(const fs::path& relative, std::string_view text) {
    testing::writeText(skills_ / relative, std::string(text));
  }

  // Each skill's file or folder name, in list order.
  std::vector<std::string> names() const {
    std::vector<std::string> result;
    for (const auto& skill : manager_->skills()) result.push_back(skill.fileURL->filename());
    return result;
  }

  // Returns a reference into the manager's list, which a reload replaces, so a skill has to be
  // looked up again after each change.
  const AgentSkill& skill(const std::string& filename) const {
    for (const auto& skill : manager_->skills()) {
      if (skill.fileURL->filename() == filename) return skill;
    }
    throw std::runtime_error("no skill " + filename);
  }

  // Lists everything in the folder, hidden names and leftovers included, which names() would not
  // show. It is sorted because a directory iterator gives no fixed order.
  std::vector<std::string> entries() const {
    std::vector<std::string> result;
    for (const auto& entry : fs::directory_iterator(skills_)) {
      result.push_back(entry.path().filename());
    }
    std::sort(result.begin(), result.end());
    return result;
  }

  fs::path skills_;
  SelfWriteGuard guard_;
  testing::FakeTrash trash_;
  std::unique_ptr<AgentSkillManager> manager_;
  int published_ = 0;
  int afterLoads_ = 0;
};

TEST_F(AgentSkillManagerTest, ListsFileAndFolderSkillsSortedByTitle) {
  write("zeta.md", "---\nname: beta\ndescription: first\n---\nBody");
  write("alpha/SKILL.md", "---\nname: Beta\n---\n# Heading\n\n  # indented counts\nmore");
  write("gamma.md", "# Only headings\n\n## and blanks\n");
  write("no-skill-file/README.md", "not a skill");
  write("notes.txt", "not a skill");
  write("upper.MD", "not listed");
  write(".hidden.md", "<!--\ntitle: Hidden\n-->\nListed all the same");
  write(".zeta.md.tmp-varno-1-2-3", "a write in progress");
  fs::create_directory_symlink(skills_ / "alpha", skills_ / "linked-folder");

  manager_->initialLoad();
  // The order goes by title with capitals first: Beta, Hidden, beta, gamma. Missing are the folder
  // without SKILL.md, the .txt, the upper-case .MD, the unfinished temporary file and the linked
  // folder.
  EXPECT_THAT(names(), ElementsAre("alpha", ".hidden.md", "zeta.md", "gamma.md"));
  const auto& folder = skill("alpha");
  // Without a description in the header, the first body line that is neither blank nor a heading
  // is taken. A hash after spaces is no heading here, and the spaces stay.
  EXPECT_EQ(folder.description, "  # indented counts");
  EXPECT_EQ(folder.content, "---\nname: Beta\n---\n# Heading\n\n  # indented counts\nmore");
  EXPECT_EQ(skill("gamma.md").title, "gamma");
  // Each line is blank or a heading, so a fixed text stands in; the title falls back to the file's
  // stem.
  EXPECT_EQ(skill("gamma.md").description, "Description details");
  EXPECT_TRUE(skill("gamma.md").isActive);
  EXPECT_THAT(skill("gamma.md").tags, IsEmpty());
  // Title, a line feed and the description count ("beta\nfirst": one word); the body does not.
  EXPECT_EQ(skill("zeta.md").estimatedTokens, 1);
  // The first load belongs to start-up: no mirror or sync work yet.
  EXPECT_EQ(afterLoads_, 0);
  EXPECT_FALSE(manager_->isInitializing());

  // Ids stay with their files across reloads; a renamed file is a new skill.
  const std::string zetaID = skill("zeta.md").id;
  const std::string gammaID = skill("gamma.md").id;
  fs::rename(skills_ / "gamma.md", skills_ / "gamma-2.md");
  manager_->loadSkills();
  EXPECT_EQ(skill("zeta.md").id, zetaID);
  EXPECT_NE(skill("gamma-2.md").id, gammaID);
  EXPECT_EQ(afterLoads_, 1);
  // One publication for each of the two loads, although only the second ran the after-load hook.
  EXPECT_EQ(published_, 2);
}

TEST_F(AgentSkillManagerTest, ListingFailurePublishesAnEmptyListWithoutTheAfterLoadWork) {
  write("a.md", "# A");
  manager_->loadSkills();
  ASSERT_EQ(manager_->skills().size(), 1u);
  // Removes the folder itself: an empty folder could still be listed and would not count as a
  // failure.
  fs::remove_all(skills_);
  ScopedAppLogCapture capture;
  manager_->loadSkills();
  EXPECT_THAT(manager_->skills(), IsEmpty());
  // The list is empty in both cases, so this flag is what tells a failed listing from a folder
  // without skills.
  EXPECT_TRUE(manager_->lastListingFailed());
  EXPECT_THAT(capture.lines(), ElementsAre(StartsWith("Failed to list skills in directory: ")));
  // Still the count from the first load, so the hook does not take a failed listing for the
  // deletion of each skill.
  EXPECT_EQ(afterLoads_, 1);
}

TEST_F(AgentSkillManagerTest, SwitchingASkillChangesOnlyItsActiveValue) {
  struct Case {
    std::string file;
    std::string original;
    std::string off;
  };
  // Four forms an edit could spoil: CRLF line ends with no active line, which is added before the
  // closing dashes; a plain header; a comment header without a final line break; and a folder
  // skill with an unknown key.
  const std::vector<Case> cases{
      {"t.md", "---\r\nname: T\r\ntags: [a, b]\r\n---\r\n# T\r\n\r\nDo this.\r\n",
       "---\r\nname: T\r\ntags: [a, b]\r\nactive: false\r\n---\r\n# T\r\n\r\nDo this.\r\n"},
      {"n.md", "---\nname: n\ndescription: Use it\nactive: true\n---\n\nBody\n",
       "---\nname: n\ndescription: Use it\nactive: false\n---\n\nBody\n"},
      {"c.md", "<!--\ntitle: C\nactive: true\n-->\n\nNo final break",
       "<!--\ntitle: C\nactive: false\n-->\n\nNo final break"},
      {"f/SKILL.md", "---\nname: F\nactive: true\nx-extra: kept\n---\nBody\n",
       "---\nname: F\nactive: false\nx-extra: kept\n---\nBody\n"}};
  for (const auto& c : cases) write(c.file, c.original);
  // Already off, with an empty tags line that writing the header anew might drop, so an unneeded
  // write would show.
  write("u.md", "<!--\ntitle: U\nactive: false\ntags: \n-->\nOff already");
  manager_->loadSkills();
  const int before = published_;

  // Skills are named by title here, not by file name, so "F" reaches f/SKILL.md.
  manager_->setActive(false, {"T", "n", "C", "F", "U"});
  EXPECT_EQ(published_, before + 1) << "one reload";
  for (const auto& c : cases) EXPECT_EQ(readFile(skills_ / c.file), c.off) << c.file;
  EXPECT_FALSE(skill("t.md").isActive);
  EXPECT_TRUE(guard_.isSelfCaused(skills_ / "t.md"));
  EXPECT_TRUE(guard_.isSelfCaused(skills_ / "f/SKILL.md"));

  // Nothing differs: nothing is written and nothing reloads.
  manager_->setActive(false, {"T", "U"});
  // T went off in the call above and U was never on, so the count stays at the one reload.
  EXPECT_EQ(published_, before + 1);
  EXPECT_EQ(readFile(skills_ / "u.md"), "<!--\ntitle: U\nactive: false\ntags: \n-->\nOff already");

  // One skill at a time, as the list's switch does: back on, each file is as it was but for the
  // value (a header that had no `active` line keeps the one it got).
  for (const auto& c : cases)
    manager_->setSkillActive(skill(fs::path(c.file).begin()->string()), true);
  EXPECT_EQ(readFile(skills_ / "n.md"), cases[1].original);
  EXPECT_EQ(readFile(skills_ / "c.md"), cases[2].original);
  EXPECT_EQ(readFile(skills_ / "f/SKILL.md"), cases[3].original);
  EXPECT_EQ(readFile(skills_ / "t.md"),
            "---\r\nname: T\r\ntags: [a, b]\r\nactive: true\r\n---\r\n# T\r\n\r\nDo this.\r\n");
  EXPECT_TRUE(skill("t.md").isActive);

  // A tag with a comma is written as it is and reads back as two.
  AgentSkill edited = skill("t.md");
  edited.tags = {"x,y"};
  manager_->saveSkill(edited);
  // Tags are stored on one line with commas between them, so the comma inside "x,y" reads as a
  // separator.
  EXPECT_THAT(skill("t.md").tags, ElementsAre("x", "y"));
}

TEST_F(AgentSkillManagerTest, NewSkillsTakeTheirTitlesNameWithoutLosingAnotherSkill) {
  manager_->createNewSkill("My Skill");
  const std::string text =
      "<!--\ntitle: My Skill\nactive: true\ntags: Custom\n-->\n# My Skill\n\nAdd your instructions "
      "here.";
  // The file name comes from the title in lower case, with a hyphen for the space.
  EXPECT_EQ(readFile(skills_ / "my-skill.md"), text);
  const auto& created = skill("my-skill.md");
  EXPECT_EQ(created.description, "Add your instructions here.");
  // Title and description are counted together. The line feed between them does not split words,
  // so "Skill" and "Add" count as one and five pieces give 7.
  EXPECT_EQ(created.estimatedTokens, 7);
  EXPECT_THAT(created.tags, ElementsAre("Custom"));

  // The same text again replaces nothing worth keeping.
  manager_->createNewSkill("My Skill");
  EXPECT_THAT(trash_.skills, IsEmpty());

  // A different skill under that name goes to the trash first.
  write("my-skill.md", "---\nname: Mine\n---\nHand-written");
  // The file above was changed without a reload, so the manager has to look at the disk; its list
  // still holds the text it wrote itself.
  manager_->createNewSkill("My Skill");
  ASSERT_EQ(trash_.skills.size(), 1u);
  // The trash gets the replaced skill's own title, Mine, and not the title of the skill that takes
  // its place.
  EXPECT_EQ(trash_.skills[0].name, "Mine");
  EXPECT_EQ(trash_.skills[0].filename, "my-skill.md");
  EXPECT_EQ(trash_.skills[0].content, "---\nname: Mine\n---\nHand-written");
  EXPECT_EQ(readFile(skills_ / "my-skill.md"), text);

  // When the trash cannot take it, nothing is written.
  write("my-skill.md", "---\nname: Mine\n---\nHand-written");
  trash_.accept = false;
  ScopedAppLogCapture capture;
  // Has a title but no file of its own, so saving derives my-skill.md from the title and meets the
  // hand-written skill there.
  AgentSkill fresh;
  fresh.title = "My Skill";
  fresh.content = "New";
  manager_->saveSkill(fresh);
  EXPECT_THAT(capture.lines(), ElementsAre(StartsWith("Failed to save skill: ")));
  // The trash has to accept the old text before the write; in the other order this text would be
  // lost.
  EXPECT_EQ(readFile(skills_ / "my-skill.md"), "---\nname: Mine\n---\nHand-written");

  // A title without any slug character is written as skill.md.
  trash_.accept = true;
  // Neither character can go into a file name, but the title in the header keeps both.
  manager_->createNewSkill("Ω!");
  EXPECT_EQ(skill("skill.md").title, "Ω!");
}

TEST_F(AgentSkillManagerTest, DeleteTrashesTheTextThenRemovesTheSkill) {
  const std::string text = "---\nname: Folder Skill\n---\nBody";
  write("folder skill/SKILL.md", text);
  // A second file in the folder, to show that deleting takes the whole folder, while the trash
  // entry holds the text of SKILL.md.
  write("folder skill/script.sh", "echo");
  write("file.md", "---\nname: File\n---\nBody");
  manager_->loadSkills();

  ScopedAppLogCapture capture;
  manager_->deleteSkill(skill("folder skill").id);
  ASSERT_EQ(trash_.skills.size(), 1u);
  EXPECT_EQ(trash_.skills[0].name, "Folder Skill");
  EXPECT_EQ(trash_.skills[0].filename, "folder skill");
  EXPECT_EQ(trash_.skills[0].content, text);
  EXPECT_FALSE(fs::exists(skills_ / "folder skill"));
  EXPECT_THAT(names(), ElementsAre("file.md"));
  // The log gives the path as a URL, so the space in the folder's name appears as %20.
  EXPECT_THAT(capture.lines(),
              ElementsAre("Deleted skill: " + skills_.string() + "/folder%20skill"));

  trash_.accept = false;
  manager_->deleteSkill(skill("file.md").id);
  // A refused trash entry stops the deletion, so the skill stays on disk and in the list.
  EXPECT_TRUE(fs::exists(skills_ / "file.md"));
  EXPECT_THAT(names(), ElementsAre("file.md"));
  // An id without a skill is passed over and must not throw.
  manager_->deleteSkill("no such id");
}

TEST_F(AgentSkillManagerTest, RestoreWritesUnderAFreeNameAsTheApplicationsOwnWrite) {
  write("my-skill.md", "---\nname: A\n---\n");
  // Takes the first alternative name too: my-skill and my-skill-restored are in use, so the
  // restored text lands in my-skill-restored-2.md.
  write("my-skill-restored.md", "---\nname: A0\n---\n");
  manager_->loadSkills();
  manager_->restoreSkill("my-skill.md", "---\nname: A2\n---\n");
  // A folder skill comes back as a folder with its SKILL.md.
  manager_->restoreSkill("tool-kit", "---\nname: Tool Kit\n---\n");
  EXPECT_EQ(readFile(skills_ / "my-skill-restored-2.md"), "---\nname: A2\n---\n");
  EXPECT_EQ(skill("tool-kit").title, "Tool Kit");
  // The guard lets a file watcher tell these writes from a user's edits.
  EXPECT_TRUE(guard_.isSelfCaused(skills_ / "my-skill-restored-2.md"));
  EXPECT_TRUE(guard_.isSelfCaused(skills_ / "tool-kit/SKILL.md"));

  ScopedAppLogCapture capture;
  // Joined to the skills folder this name would lead to .agent/escape.md, so it is refused with a
  // log line and nothing is written.
  manager_->restoreSkill("../escape.md", "x");
  EXPECT_THAT(capture.lines(), ElementsAre(StartsWith("Failed to restore skill ../escape.md: ")));
  EXPECT_FALSE(fs::exists(home_ / ".agent/escape.md"));
}

// A file skill and a folder skill of one name would be two skills the list shows as one.
TEST_F(AgentSkillManagerTest, RestoreTakesANameFreeInBothForms) {
  write("release-notes/SKILL.md", "---\nname: Folder\n---\n");
  write("changelog.md", "---\nname: File\n---\n");
  write("changelog-restored/SKILL.md", "---\nname: Taken\n---\n");
  manager_->loadSkills();
  manager_->restoreSkill("release-notes.md", "---\nname: Release Notes\n---\n");
  manager_->restoreSkill("changelog", "---\nname: Changelog\n---\n");

  // The name release-notes.md was free as a file, but a folder of that stem exists, so the
  // restored file moves on to release-notes-restored.md.
  EXPECT_FALSE(fs::exists(skills_ / "release-notes.md"));
  EXPECT_EQ(readFile(skills_ / "release-notes-restored.md"), "---\nname: Release Notes\n---\n");
  EXPECT_FALSE(fs::exists(skills_ / "changelog"));
  // The file changelog.md blocks the folder name changelog, and the folder changelog-restored
  // blocks the next one, which leaves number 2.
  EXPECT_EQ(readFile(skills_ / "changelog-restored-2/SKILL.md"), "---\nname: Changelog\n---\n");
  // Three skills written above and two restored: none was replaced.
  EXPECT_EQ(manager_->skills().size(), 5u);
}

TEST_F(AgentSkillManagerTest, InstallPicksAFreeStemOrReplacesTheOldSkillOnceTheNewOneIsWritten) {
  write("web-search.md", "old");
  write("web-search/SKILL.md", "old folder");
  manager_->loadSkills();

  // The last two arguments are whether the skill starts active and whether it replaces an old one.
  // Without replacing, web-search is taken as file and folder, so the stem gets a 2.
  EXPECT_EQ(
      manager_->installSkill("Web Search", "---\nname: X\ntags: a\n---\nSearch.", {}, false, false),
      "web-search-2");
  // The incoming header is rewritten in the comment form: the given title wins over "name: X",
  // active follows the argument, and the tags are kept.
  EXPECT_EQ(readFile(skills_ / "web-search-2.md"),
            "<!--\ntitle: Web Search\nactive: false\ntags: a\n-->\nSearch.");
  EXPECT_EQ(skill("web-search-2.md").description, "Search.");
  EXPECT_EQ(manager_->installSkill("!!!", "Body", {}, true, false), "skill");

  // A write that fails half-way keeps the old skill and leaves nothing behind.
  const auto before = entries();
  ScopedAppLogCapture capture;
  // The assets contradict each other: x is written as a file first, so x/y finds no folder to go
  // into and the install fails after it has begun.
  EXPECT_EQ(manager_->installSkill("Web Search", "New", {{"x", "1"}, {"x/y", "2"}}, true, true),
            std::nullopt);
  EXPECT_THAT(capture.lines(), ElementsAre(StartsWith("Failed to install skill \"Web Search\": ")));
  // The listing matches the one taken before, so no half-written folder or temporary name remains.
  EXPECT_EQ(entries(), before);
  EXPECT_EQ(readFile(skills_ / "web-search.md"), "old");
  EXPECT_EQ(readFile(skills_ / "web-search/SKILL.md"), "old folder");

  // With an asset the skill has to be a folder. It replaces both old forms, web-search.md and the
  // old web-search folder, and reuses the stem instead of counting on.
  EXPECT_EQ(manager_->installSkill("Web Search", "New", {{"scripts/run.sh", "echo"}}, true, true),
            "web-search");
  EXPECT_FALSE(fs::exists(skills_ / "web-search.md"));
  EXPECT_EQ(readFile(skills_ / "web-search/SKILL.md"),
            "<!--\ntitle: Web Search\nactive: true\n-->\nNew");
  EXPECT_EQ(readFile(skills_ / "web-search/scripts/run.sh"), "echo");
  // The folder itself is marked as well, not just the files in it.
  EXPECT_TRUE(guard_.isSelfCaused(skills_ / "web-search"));

  // Without assets it goes back to a single file, and the folder leaves with its script, or the
  // skill would exist in both forms.
  EXPECT_EQ(manager_->installSkill("Web Search", "Plain again", {}, true, true), "web-search");
  EXPECT_FALSE(fs::exists(skills_ / "web-search"));
  EXPECT_EQ(readFile(skills_ / "web-search.md"),
            "<!--\ntitle: Web Search\nactive: true\n-->\nPlain again");
}

TEST_F(AgentSkillManagerTest, InstallRefusesAssetPathsOutsideTheSkillFolder) {
  ScopedAppLogCapture capture;
  // Paths are judged after they are resolved: a/../b.txt comes to b.txt inside the folder and is
  // kept, while a/.. comes to the folder itself and names no file.
  const std::vector<SkillAsset> assets{
      {"", "1"},  {"   ", "2"},  {"/etc/x", "3"},     {"../x", "4"},
      {".", "5"}, {"a/..", "6"}, {"a/../b.txt", "7"}, {"scripts/run.sh", "8"}};
  // Refused assets are left out one by one; the install still succeeds with the other two.
  ASSERT_EQ(manager_->installSkill("Kit", "Body", assets, true, false), "kit");
  // Each path is logged as it was given, so the empty one and the blank one differ only in
  // trailing spaces.
  EXPECT_THAT(capture.lines(), ElementsAre("[installSkill] rejected unsafe asset path: ",
                                           "[installSkill] rejected unsafe asset path:    ",
                                           "[installSkill] rejected unsafe asset path: /etc/x",
                                           "[installSkill] rejected unsafe asset path: ../x",
                                           "[installSkill] rejected unsafe asset path: .",
                                           "[installSkill] rejected unsafe asset path: a/.."));
  EXPECT_EQ(readFile(skills_ / "kit/b.txt"), "7");
  EXPECT_EQ(readFile(skills_ / "kit/scripts/run.sh"), "8");
  // From inside kit, ../x would have landed here, beside the skill.
  EXPECT_FALSE(fs::exists(skills_ / "x"));
  EXPECT_THAT(entries(), ElementsAre("kit"));
  EXPECT_THAT(names(), ElementsAre("kit"));
}

}  // namespace
}  // namespace varno
