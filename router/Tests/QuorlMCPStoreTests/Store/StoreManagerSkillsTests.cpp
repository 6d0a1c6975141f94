/*
 * Exercises the store's skill operations against real files: each test places files in the skills
 * folder or has the store write them, calls the store, then checks the returned values and the
 * exact text left on disk. Skills are addressed by slug, which is the stem of a one-file skill or
 * the name of a folder skill, while the title comes from the header and only decides the listing
 * order. Lookups answer a bad or missing slug with nothing, whereas changes throw on a malformed
 * one. Several tests depend on the skills folder not existing until something creates it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"
#include "StoreTestFixture.hpp"
#include "VarnoTestSupport/StderrCapture.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

using testing::capturedLines;
using testing::captureStderr;

class StoreSkillsTest : public testing::StoreTest {
 protected:
  fs::path skills() const { return root() / "skills"; }
  // Writes the bytes straight to disk without going through writeSkill, so a test can use names
  // and contents the store would not produce itself: hidden files, other extensions, names that
  // are not UTF-8. It creates the folder on demand, which leaves it absent in tests that never
  // call it.
  void putSkillFile(const std::string& name, std::string_view text) const {
    fs::create_directories(skills());
    writeFileAtomically(skills() / name, text);
  }
  // Must match writeSkill's own layout byte for byte for an active skill with no tags and no
  // description, including the space after "tags:" and the blank line before the body. The
  // comparison of unchanged content below relies on that.
  static std::string header(const std::string& title) {
    return "<!--\ntitle: " + title + "\nactive: true\ntags: \n-->\n\n";
  }
};

TEST_F(StoreSkillsTest, WriteStoresTheExactFormUnderItsSlugOrTheSlugOfItsTitle) {
  // The fields are slug, title, description, active, tags and body. The empty slug makes the store
  // derive one from the title, so "Code Review" becomes "code-review".
  const Skill skill{"", "Code Review", std::nullopt, false, {"a", "b"}, "Read the diff first."};
  EXPECT_EQ(store_.writeSkill(skill), "code-review");
  // A missing description leaves out its header line altogether, and tags are joined by a comma
  // without a space.
  EXPECT_EQ(readFile(skills() / "code-review.md"),
            "<!--\ntitle: Code Review\nactive: false\ntags: a,b\n-->\n\nRead the diff first.");
  // writeSkill lays out the store's folders first.
  EXPECT_TRUE(fs::is_directory(root() / "rules"));
  EXPECT_TRUE(fs::is_directory(root() / "mcp" / "schemas"));

  const auto read = store_.readSkill("code-review");
  ASSERT_TRUE(read);
  // The skill does not come back as it was written: with no description in the header, the text of
  // the body fills that field.
  EXPECT_EQ(*read, (Skill{"code-review",
                          "Code Review",
                          "Read the diff first.",
                          false,
                          {"a", "b"},
                          "Read the diff first."}));

  // A skill's own slug names its file, and a description is kept in the header.
  const Skill named{"review", "Code Review", "Reviews diffs.", true, {}, "Body."};
  EXPECT_EQ(store_.writeSkill(named), "review");
  EXPECT_EQ(store_.readSkill("review"), named);
  // This slug would resolve to a file beside the skills folder instead of inside it.
  EXPECT_THROW(store_.writeSkill(Skill{"../x", "X", std::nullopt, true, {}, "b"}),
               std::invalid_argument);
}

TEST_F(StoreSkillsTest, WriteAndDeleteShowTheOldFileFirstAndStopWhenTold) {
  putSkillFile("s.md", header("S") + "old");
  std::vector<std::string> shown;
  // The callback receives the full text of the file about to be replaced or deleted.
  const auto show = [&](const std::string& text) { shown.push_back(text); };
  // Throwing from the callback is how a caller vetoes the change; the exception reaches whoever
  // called the store.
  const auto refuse = [](const std::string&) { throw std::runtime_error("no trash"); };

  // The same content replaces nothing.
  store_.writeSkill(Skill{"s", "S", std::nullopt, true, {}, "old"}, show);
  EXPECT_TRUE(shown.empty());
  EXPECT_THROW(store_.writeSkill(Skill{"s", "S", std::nullopt, true, {}, "new"}, refuse),
               std::runtime_error);
  // The old text survives the veto, which holds only if the callback runs before anything is
  // written.
  EXPECT_EQ(readFile(skills() / "s.md"), header("S") + "old");
  store_.writeSkill(Skill{"s", "S", std::nullopt, true, {}, "new"}, show);
  EXPECT_EQ(shown, std::vector<std::string>{header("S") + "old"});

  EXPECT_THROW(store_.deleteSkill("s", refuse), std::runtime_error);
  EXPECT_EQ(readFile(skills() / "s.md"), header("S") + "new");
  EXPECT_TRUE(store_.deleteSkill("s", show));
  EXPECT_EQ(shown.back(), header("S") + "new");
  EXPECT_FALSE(fs::exists(skills() / "s.md"));
  EXPECT_FALSE(store_.deleteSkill("s", show));
  // One entry comes from the replacement and one from the deletion. Deleting the absent file
  // returned false without calling the callback.
  EXPECT_EQ(shown.size(), 2u);
}

TEST_F(StoreSkillsTest, ATitleWithoutUsableCharactersIsRefused) {
  // No character of "!!!" survives in a slug, so the result would be empty and the file would be
  // named just ".md".
  EXPECT_THROW(store_.writeSkill(Skill{"", "!!!", std::nullopt, true, {}, "body"}),
               std::invalid_argument);
  EXPECT_FALSE(fs::exists(skills() / ".md"));
}

// One-file skills and folder skills (a folder holding SKILL.md, as the application keeps one),
// by title; a folder without SKILL.md, a hidden one and a link to one are no skills.
TEST_F(StoreSkillsTest, ListsOneFileAndFolderSkillsByTitleInCodePointOrder) {
  // File names and titles sort differently on purpose: A.md holds "Zeta" and c.md holds "alpha",
  // so ordering by file name would fail the test.
  putSkillFile("b.md", header("beta") + "b");
  putSkillFile("A.md", header("Zeta") + "z");
  putSkillFile("c.md", "---\nname: alpha\n---\nbody");
  // Without a header the title falls back to the slug, so "plain" is expected and not "Heading".
  putSkillFile("plain.md", "# Heading\n\nNo header here.");
  putSkillFile("two.dots.md", "body");
  // These three are left out: one for its leading dot, one for its .txt extension, and one because
  // the extension match is case-sensitive.
  putSkillFile(".hidden.md", header("hidden") + "h");
  putSkillFile("notes.txt", header("text") + "t");
  putSkillFile("UPPER.MD", header("upper") + "u");
  fs::create_directories(skills() / "folder-skill");
  writeFileAtomically(skills() / "folder-skill" / "SKILL.md", header("folder") + "f");
  fs::create_directories(skills() / "no-skill");
  writeFileAtomically(skills() / "no-skill" / "README.md", header("none") + "n");
  fs::create_directories(skills() / ".hidden-skill");
  writeFileAtomically(skills() / ".hidden-skill" / "SKILL.md", header("hidden") + "h");
  fs::create_directory_symlink(skills() / "folder-skill", skills() / "linked-skill");

  std::vector<std::string> titles;
  std::vector<std::string> slugs;
  for (const Skill& skill : store_.listSkills()) {
    titles.push_back(skill.title);
    slugs.push_back(skill.slug);
  }
  // Code point order puts capitals before small letters: "Z" is U+005A and "a" is U+0061, so
  // "Zeta" comes before "alpha".
  EXPECT_EQ(titles,
            (std::vector<std::string>{"Zeta", "alpha", "beta", "folder", "plain", "two.dots"}));
  EXPECT_EQ(slugs,
            (std::vector<std::string>{"A", "c", "b", "folder-skill", "plain", "two.dots"}));
}

TEST_F(StoreSkillsTest, AnUnreadableSkillIsLoggedAndLeftOutAndOneNotInUtf8IsShown) {
  putSkillFile("good.md", header("Good") + "g");
  putSkillFile("latin.md", header("Caf\xE9") + "caf\xE9");  // Latin-1, not UTF-8
  // The folder entry exists but its target does not, so the listing meets a file it cannot open.
  fs::create_symlink(skills() / "nowhere", skills() / "bad.md");
  std::vector<Skill> listed;
  const auto lines = capturedLines(captureStderr([&] { listed = store_.listSkills(); }));
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].title, "Caf\uFFFD");
  EXPECT_EQ(listed[0].body, "caf\uFFFD");
  EXPECT_EQ(listed[1].title, "Good");
  // Only the broken link is logged; the Latin-1 file is decoded with U+FFFD in place of each bad
  // byte and passes without a message.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("[StoreManager] Failed to read skill \"bad.md\": ")) << lines[0];

  EXPECT_EQ(store_.readSkill("latin").value().body, "caf\uFFFD");
  std::optional<Skill> read;
  const auto readLines = capturedLines(captureStderr([&] { read = store_.readSkill("bad"); }));
  EXPECT_EQ(read, std::nullopt);
  EXPECT_TRUE(readLines.empty()) << "a link to nothing is no skill file";
}

// A file another program named without UTF-8: its slug is shown with U+FFFD, and that slug
// finds it again for every change; a slug two such files show alike finds neither.
TEST_F(StoreSkillsTest, ASkillFileNamedWithoutUtf8IsFoundByTheSlugShown) {
  // The lone byte E9 is not valid UTF-8, so this needs a file system that accepts arbitrary bytes
  // in names.
  putSkillFile("caf\xE9.md", header("Cafe") + "steps");
  ASSERT_EQ(store_.listSkills().size(), 1u);
  EXPECT_EQ(store_.listSkills()[0].slug, "caf\xE9") << "the store keeps the name on disk";
  EXPECT_EQ(store_.readSkill("caf\uFFFD").value().body, "steps");
  EXPECT_TRUE(store_.toggleSkill("caf\uFFFD", false));
  EXPECT_FALSE(store_.listSkills()[0].active);
  EXPECT_TRUE(store_.deleteSkill("caf\uFFFD"));
  EXPECT_FALSE(fs::exists(skills() / "caf\xE9.md"));

  putSkillFile("caf\xE9.md", header("One") + "1");
  // E8 and E9 both turn into U+FFFD, so the two files share one displayed slug. Picking either
  // could change the wrong skill, so the lookup reports nothing and the delete returns false.
  putSkillFile("caf\xE8.md", header("Two") + "2");
  EXPECT_EQ(store_.readSkill("caf\uFFFD"), std::nullopt);
  EXPECT_FALSE(store_.deleteSkill("caf\uFFFD"));
  EXPECT_EQ(store_.listSkills().size(), 2u);
}

TEST_F(StoreSkillsTest, MissingSkillsFolderListsNothingAndCreatesNothing) {
  EXPECT_TRUE(store_.listSkills().empty());
  EXPECT_EQ(store_.readSkill("any"), std::nullopt);
  // Reading must not lay out the store's folders as writeSkill does; not even the root appears.
  EXPECT_FALSE(fs::exists(root()));
}

// A skill is listed, read and toggled by its file's stem, whatever its title says.
TEST_F(StoreSkillsTest, ASkillIsNamedByItsFileWhateverItsTitle) {
  const std::string original =
      "---\nname: Database Migration Playbook for Zero-Downtime Schema Changes, at Scale\n"
      "description: Plans schema changes.\ntags: db, ops\n---\n\nStep one.\n";
  putSkillFile("migration-playbook.md", original);
  const std::vector<Skill> listed = store_.listSkills();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].slug, "migration-playbook");
  const auto read = store_.readSkill("migration-playbook");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->slug, "migration-playbook");
  EXPECT_EQ(read->body, "Step one.");

  // Toggling changes only the value inside the same file; no second file appears.
  EXPECT_TRUE(store_.toggleSkill("migration-playbook", false));
  // The header had no active line, so one is added at its end. The spacing in "tags: db, ops" and
  // the final newline stay, though the parsed body drops that newline.
  EXPECT_EQ(readFile(skills() / "migration-playbook.md"),
            "---\nname: Database Migration Playbook for Zero-Downtime Schema Changes, at Scale\n"
            "description: Plans schema changes.\ntags: db, ops\nactive: false\n---\n\nStep one.\n");
  EXPECT_FALSE(store_.readSkill("migration-playbook")->active);
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(skills())) {
    files.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(files, std::vector<std::string>{"migration-playbook.md"});
  EXPECT_TRUE(store_.toggleSkill("migration-playbook", true));
  EXPECT_TRUE(store_.readSkill("migration-playbook")->active);
  EXPECT_FALSE(store_.toggleSkill(
      "database-migration-playbook-for-zero-downtime-schema-changes-at-scale", false));
}

TEST_F(StoreSkillsTest, ToggleOfAMissingSkillLogsAndWritesNothing) {
  const auto lines = capturedLines(captureStderr([&] { store_.toggleSkill("ghost", true); }));
  EXPECT_EQ(lines,
            std::vector<std::string>{"[StoreManager] toggleSkill: skill \"ghost\" not found"});
  EXPECT_FALSE(fs::exists(skills()));
}

TEST_F(StoreSkillsTest, DeleteRemovesTheFileAndIgnoresAMissingOne) {
  putSkillFile("gone.md", header("Gone") + "g");
  EXPECT_TRUE(store_.deleteSkill("gone"));
  EXPECT_FALSE(fs::exists(skills() / "gone.md"));
  EXPECT_FALSE(store_.deleteSkill("gone"));
  EXPECT_FALSE(store_.deleteSkill("never-there"));
}

TEST_F(StoreSkillsTest, SlugsThatAreNotOnePlainComponentAreNotFoundAndRefusedForChanges) {
  putSkillFile("real.md", header("Real") + "r");
  putSkillFile(".md", header("!!!") + "hidden");  // what an empty slug would name
  writeFileAtomically(root() / "outside.md", header("Outside") + "o");
  fs::create_directories(skills() / "sub");
  writeFileAtomically(skills() / "sub" / "inner.md", header("Inner") + "i");

  // The explicit length of 5 keeps the NUL byte in the string. Without it the constructor would
  // stop at "real", a valid slug of an existing skill.
  for (const std::string& slug : std::vector<std::string>{"", ".", "..", "../outside", "sub/inner",
                                                          "/tmp/x", std::string("real\0", 5)}) {
    EXPECT_EQ(store_.readSkill(slug), std::nullopt) << slug;
    EXPECT_THROW(store_.toggleSkill(slug, false), std::invalid_argument) << slug;
    EXPECT_THROW(store_.deleteSkill(slug), std::invalid_argument) << slug;
  }
  EXPECT_TRUE(fs::exists(root() / "outside.md"));
  EXPECT_TRUE(fs::exists(skills() / "sub" / "inner.md"));
  EXPECT_TRUE(fs::exists(skills() / ".md"));
  EXPECT_EQ(readFile(skills() / "real.md"), header("Real") + "r");
}

TEST_F(StoreSkillsTest, StaticHelpersMatchTheFileFormat) {
  EXPECT_EQ(StoreManager::skillSlug("Review My Code!"), "review-my-code");
  const auto parsed = StoreManager::parseSkillMetadata("<!--\nTitle: T\n-->\nbody");
  // The key is lowercased while its value keeps its case: "Title: T" gives "title" and "T".
  EXPECT_EQ(parsed.metadata, (std::map<std::string, std::string>{{"title", "T"}}));
  EXPECT_EQ(parsed.body, "body");
}

}  // namespace
}  // namespace varno
