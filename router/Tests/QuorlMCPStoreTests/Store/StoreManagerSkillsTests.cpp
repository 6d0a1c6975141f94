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
  void putSkillFile(const std::string& name, std::string_view text) const {
    fs::create_directories(skills());
    writeFileAtomically(skills() / name, text);
  }
  static std::string header(const std::string& title) {
    return "<!--\ntitle: " + title + "\nactive: true\ntags: \n-->\n\n";
  }
};

TEST_F(StoreSkillsTest, WriteStoresTheExactFormUnderTheSlugOfTheTitle) {
  const Skill skill{"ignored-slug", "Code Review", "not written",
                    false,          {"a", "b"},    "Read the diff first."};
  EXPECT_EQ(store_.writeSkill(skill), "code-review");
  EXPECT_EQ(readFile(skills() / "code-review.md"),
            "<!--\ntitle: Code Review\nactive: false\ntags: a,b\n-->\n\nRead the diff first.");
  EXPECT_FALSE(fs::exists(skills() / "ignored-slug.md"));
  // writeSkill lays out the store's folders first.
  EXPECT_TRUE(fs::is_directory(root() / "rules"));
  EXPECT_TRUE(fs::is_directory(root() / "mcp" / "schemas"));

  const auto read = store_.readSkill("code-review");
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, (Skill{"code-review",
                          "Code Review",
                          "Read the diff first.",
                          false,
                          {"a", "b"},
                          "Read the diff first."}));
}

TEST_F(StoreSkillsTest, ATitleWithoutUsableCharactersIsRefused) {
  EXPECT_THROW(store_.writeSkill(Skill{"", "!!!", std::nullopt, true, {}, "body"}),
               std::invalid_argument);
  EXPECT_FALSE(fs::exists(skills() / ".md"));
}

TEST_F(StoreSkillsTest, ListsTopLevelMarkdownFilesByTitleInCodePointOrder) {
  putSkillFile("b.md", header("beta") + "b");
  putSkillFile("A.md", header("Zeta") + "z");
  putSkillFile("c.md", "---\nname: alpha\n---\nbody");
  putSkillFile("plain.md", "# Heading\n\nNo header here.");
  putSkillFile("two.dots.md", "body");
  putSkillFile(".hidden.md", header("hidden") + "h");
  putSkillFile("notes.txt", header("text") + "t");
  putSkillFile("UPPER.MD", header("upper") + "u");
  fs::create_directories(skills() / "folder-skill");
  writeFileAtomically(skills() / "folder-skill" / "SKILL.md", header("folder") + "f");

  std::vector<std::string> titles;
  std::vector<std::string> slugs;
  for (const Skill& skill : store_.listSkills()) {
    titles.push_back(skill.title);
    slugs.push_back(skill.slug);
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Zeta", "alpha", "beta", "plain", "two.dots"}));
  EXPECT_EQ(slugs, (std::vector<std::string>{"zeta", "alpha", "beta", "plain", "twodots"}));
}

TEST_F(StoreSkillsTest, AnUnreadableSkillIsLoggedAndLeftOut) {
  putSkillFile("good.md", header("Good") + "g");
  putSkillFile("bad.md", "caf\xE9");  // Latin-1, not UTF-8
  std::vector<Skill> listed;
  const auto lines = capturedLines(captureStderr([&] { listed = store_.listSkills(); }));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].title, "Good");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("[StoreManager] Failed to read skill \"bad.md\": ")) << lines[0];

  std::optional<Skill> read;
  const auto readLines = capturedLines(captureStderr([&] { read = store_.readSkill("bad"); }));
  EXPECT_EQ(read, std::nullopt);
  ASSERT_EQ(readLines.size(), 1u);
  EXPECT_TRUE(readLines[0].starts_with("[StoreManager] Failed to read skill \"bad\": "));
}

TEST_F(StoreSkillsTest, MissingSkillsFolderListsNothingAndCreatesNothing) {
  EXPECT_TRUE(store_.listSkills().empty());
  EXPECT_EQ(store_.readSkill("any"), std::nullopt);
  EXPECT_FALSE(fs::exists(root()));
}

TEST_F(StoreSkillsTest, ReadingByFileNameGivesTheSlugOfTheTitle) {
  putSkillFile("notes.md", header("Release Notes") + "Notes body");
  const auto read = store_.readSkill("notes");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->slug, "release-notes");
  EXPECT_EQ(store_.readSkill("release-notes"), std::nullopt);

  // Toggling rewrites the skill under the slug of its title and leaves the old file alone.
  const std::string original = readFile(skills() / "notes.md");
  store_.toggleSkill("notes", false);
  EXPECT_EQ(readFile(skills() / "notes.md"), original);
  EXPECT_EQ(readFile(skills() / "release-notes.md"),
            "<!--\ntitle: Release Notes\nactive: false\ntags: \n-->\n\nNotes body");
}

TEST_F(StoreSkillsTest, ToggleRewritesAFrontMatterSkillInTheCommentForm) {
  putSkillFile("pdf.md", "---\ntitle: pdf\ntags: [x, 'y']\ndescription: d\n---\n\nUse it.\n");
  store_.toggleSkill("pdf", false);
  EXPECT_EQ(readFile(skills() / "pdf.md"),
            "<!--\ntitle: pdf\nactive: false\ntags: x,y\n-->\n\nUse it.");
  store_.toggleSkill("pdf", true);
  EXPECT_TRUE(store_.readSkill("pdf")->active);
}

TEST_F(StoreSkillsTest, ToggleOfAMissingSkillLogsAndWritesNothing) {
  const auto lines = capturedLines(captureStderr([&] { store_.toggleSkill("ghost", true); }));
  EXPECT_EQ(lines,
            std::vector<std::string>{"[StoreManager] toggleSkill: skill \"ghost\" not found"});
  EXPECT_FALSE(fs::exists(skills()));
}

TEST_F(StoreSkillsTest, DeleteRemovesTheFileAndIgnoresAMissingOne) {
  putSkillFile("gone.md", header("Gone") + "g");
  store_.deleteSkill("gone");
  EXPECT_FALSE(fs::exists(skills() / "gone.md"));
  EXPECT_NO_THROW(store_.deleteSkill("gone"));
  EXPECT_NO_THROW(store_.deleteSkill("never-there"));
}

TEST_F(StoreSkillsTest, SlugsThatAreNotOnePlainComponentAreNotFoundAndRefusedForChanges) {
  putSkillFile("real.md", header("Real") + "r");
  putSkillFile(".md", header("!!!") + "hidden");  // what an empty slug would name
  writeFileAtomically(root() / "outside.md", header("Outside") + "o");
  fs::create_directories(skills() / "sub");
  writeFileAtomically(skills() / "sub" / "inner.md", header("Inner") + "i");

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
  EXPECT_EQ(parsed.metadata, (std::map<std::string, std::string>{{"title", "T"}}));
  EXPECT_EQ(parsed.body, "body");
}

}  // namespace
}  // namespace varno
