/*
 * Checks how a skill's text becomes a Skill, and back again. parseSkill builds on the header keys
 * and body that parseSkillMetadata also returns, in two header forms: a front-matter block between
 * --- lines and an HTML comment block. parseTags, stripQuotes, processBlock and skillSlug are
 * checked on their own with small tables. skillFileText writes the comment form, and its output is
 * fed back to parseSkill so that writer and reader stay in step. withActiveValue edits existing
 * text in place, and the last test holds it to changing nothing else that the reader sees.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorlMCPStore/SkillsRules/SkillFile.hpp"

namespace varno::skillfile {
namespace {

using Tags = std::vector<std::string>;

// --- Header forms ------------------------------------------------------------------------------

TEST(SkillFileHeader, FrontMatterWithNameAndFoldedDescription) {
  // The two deeper lines of the folded block are joined by one blank, and `tags` at column zero
  // ends the block. With no `title` key, `name` supplies the title.
  const Skill skill = parseSkill(
      "---\n"
      "name: pdf-tools\n"
      "description: >\n"
      "    Fills PDF forms\n"
      "    and merges files.\n"
      "tags: [\"pdf\", 'docs', tools]\n"
      "---\n"
      "# PDF tools\n"
      "\n"
      "Use this for PDFs.\n",
      "file-name");
  EXPECT_EQ(skill.title, "pdf-tools");
  EXPECT_EQ(skill.slug, "file-name") << "a skill is named by its file, whatever its title";
  EXPECT_EQ(skill.description, "Fills PDF forms and merges files.");
  EXPECT_EQ(skill.tags, (Tags{"pdf", "docs", "tools"}));
  EXPECT_TRUE(skill.active);
  EXPECT_EQ(skill.body, "# PDF tools\n\nUse this for PDFs.");
}

// The block loses its two-column indent, so a line with four leading blanks keeps two.
TEST(SkillFileHeader, LiteralBlockKeepsLinesAndDropsTheEmptyOne) {
  const auto metadata = parseSkillMetadata(
      "---\n"
      "title: Steps\n"
      "description: |\n"
      "  first line\n"
      "\n"
      "    indented more\n"
      "  last line\n"
      "active: false\n"
      "---\n"
      "body");
  EXPECT_EQ(metadata.metadata.at("description"), "first line\n  indented more\nlast line");
  EXPECT_EQ(metadata.metadata.at("active"), "false") << "a shallower key ends the block";
  EXPECT_EQ(metadata.body, "body");
}

// `title` is no deeper than `description`, so it is read as the next key and not swallowed as
// block text. The marker `>-` opens a block just as `>` does.
TEST(SkillFileHeader, BlockAtTheEndAndBlockWithoutLines) {
  const auto metadata = parseSkillMetadata(
      "<!--\n"
      "description: >-\n"
      "title: Next\n"
      "notes: |\n"
      "   one\n"
      "   two\n"
      "-->\nbody");
  EXPECT_EQ(metadata.metadata.at("description"), "") << "a block with no deeper lines is empty";
  EXPECT_EQ(metadata.metadata.at("title"), "Next");
  // The closing "-->" is not part of the header, so the block ends with the header.
  EXPECT_EQ(metadata.metadata.at("notes"), "one\ntwo");
}

TEST(SkillFileHeader, CommentBlockAsTheStoreWritesIt) {
  const std::string text = skillFileText("Code Review", false, {"a", "b"}, "Check the diff.");
  const Skill skill = parseSkill(text, "code-review");
  // The fields run slug, title, description, active, tags, body. No description was written, so
  // the first prose line of the body stands in for it.
  EXPECT_EQ(
      skill,
      (Skill{
          "code-review", "Code Review", "Check the diff.", false, {"a", "b"}, "Check the diff."}));
}

// A line splits at its first colon, which lets a value hold further colons. Keys and values are
// then trimmed, and a matching pair of quotes around the value goes.
TEST(SkillFileHeader, KeysIgnoreCaseLaterKeysWinCommentsAndOtherLinesAreSkipped) {
  const auto metadata = parseSkillMetadata(
      "<!--\n"
      "# title: commented out\n"
      "TITLE: First\n"
      "Title: \"Second: with colon\"\n"
      "just some words\n"
      ": empty key\n"
      "  tags  :  x , y  \n"
      "-->\n\n  body  \n");
  EXPECT_EQ(metadata.metadata.at("title"), "Second: with colon");
  EXPECT_EQ(metadata.metadata.at(""), "empty key");
  EXPECT_EQ(metadata.metadata.at("tags"), "x , y");
  // Three keys remain: title, the empty key and tags. Had the line starting with # been read, "#
  // title" would be a fourth.
  EXPECT_EQ(metadata.metadata.size(), 3u);
  EXPECT_EQ(metadata.body, "body");
}

TEST(SkillFileHeader, ShapesWithoutAHeader) {
  // No second delimiter: the whole text is the body and the title is the file name.
  Skill skill = parseSkill("---\ntitle: Lost\nbody text\n", "fallback");
  // Without a closing delimiter the line `title: Lost` is body text, so it must not reach the
  // title.
  EXPECT_EQ(skill.title, "fallback");
  EXPECT_EQ(skill.body, "---\ntitle: Lost\nbody text");

  // A comment header on one line makes the key "<!-- title".
  skill = parseSkill("<!-- title: One Line -->\nText", "one-liner");
  // The odd key means no `title` is found, hence the fallback, yet the comment still counts as a
  // header and is cut from the body.
  EXPECT_EQ(skill.title, "one-liner");
  EXPECT_EQ(skill.body, "Text");

  // An opener without a closer is not a header.
  skill = parseSkill("<!--\ntitle: Open\n", "open");
  EXPECT_EQ(skill.title, "open");
  EXPECT_EQ(skill.body, "<!--\ntitle: Open");

  // Leading blank before the delimiter: no header either.
  EXPECT_TRUE(parseSkillMetadata(" ---\ntitle: x\n---\n").metadata.empty());
}

// The fallback passes over blank lines and headings and trims the line it picks.
TEST(SkillFileHeader, DescriptionFallsBackToTheFirstProseLine) {
  Skill skill = parseSkill("# Heading\n\n  A sentence.  \nMore.", "plain");
  EXPECT_EQ(skill.description, "A sentence.");
  EXPECT_EQ(skill.title, "plain");
  EXPECT_EQ(skill.slug, "plain");

  // An empty `description` counts as none given. With nothing but headings in the body, the fixed
  // default is the last resort.
  skill = parseSkill("<!--\ntitle: T\ndescription:\n-->\n# Only headings\n#\n", "x");
  EXPECT_EQ(skill.description, kDefaultSkillDescription);
}

// In the front-matter form each later line that is just ---, even with blanks around it, is
// dropped from the body along with the header's own delimiters. A horizontal rule written that way
// therefore does not come through parsing.
TEST(SkillFileHeader, FrontMatterDelimitersInTheBodyDisappear) {
  const auto metadata = parseSkillMetadata("---\ntitle: T\n---\nabove\n---\nbelow\n  ---  \nend");
  EXPECT_EQ(metadata.body, "above\nbelow\nend");
  EXPECT_EQ(metadata.metadata.at("title"), "T");
}

// A `title` key that is present wins over `name` even when its value is empty. Neither of them
// affects the slug, which stays the file name.
TEST(SkillFileHeader, EmptyTitleIsKeptAndNameIsOnlyAFallback) {
  Skill skill = parseSkill("---\nname: N\ntitle:\n---\n", "file");
  EXPECT_EQ(skill.title, "");
  EXPECT_EQ(skill.slug, "file");
}

// A missing key means active. Once the key is there, nothing but the word true, in any case and
// with or without quotes, keeps the skill active, so an empty value or yes switches it off.
TEST(SkillFileHeader, ActiveValues) {
  struct Case {
    const char* header;
    bool active;
  };
  const Case cases[] = {
      {"", true},
      {"active: true\n", true},
      {"active: TRUE\n", true},
      {"active: False\n", false},
      {"active:\n", false},
      {"active: yes\n", false},
      {"active: 'true'\n", true},
  };
  // The row's header line goes between the title line and the closing marker, so the empty row
  // tests a header with no `active` at all.
  for (const Case& c : cases) {
    EXPECT_EQ(parseSkill(std::string("<!--\ntitle: T\n") + c.header + "-->\nbody", "f").active,
              c.active)
        << c.header;
  }
}

TEST(SkillFileHeader, CrLfTextReadsLikeLfText) {
  const std::string frontMatter =
      "---\r\n"
      "title: Windows Skill\r\n"
      "active: false\r\n"
      "tags: [a, b]\r\n"
      "description: |\r\n"
      "  line one\r\n"
      "  line two\r\n"
      "---\r\n"
      "Step 1\r\n"
      "Step 2\r\n";
  // A carriage return left on a value would show here: the title would not match, and the tag list
  // would no longer end in its bracket.
  const Skill fromFrontMatter = parseSkill(frontMatter, "f");
  EXPECT_EQ(fromFrontMatter.title, "Windows Skill");
  EXPECT_FALSE(fromFrontMatter.active);
  EXPECT_EQ(fromFrontMatter.tags, (Tags{"a", "b"}));
  EXPECT_EQ(fromFrontMatter.description, "line one\nline two");
  EXPECT_EQ(fromFrontMatter.body, "Step 1\nStep 2") << "no empty line appears between CR and LF";

  const Skill fromComment = parseSkill(
      "<!--\r\ntitle: Windows Skill\r\nactive: false\r\ntags: a,b\r\n-->\r\n\r\nStep 1\r\nStep "
      "2\r\n",
      "f");
  EXPECT_EQ(fromComment.title, "Windows Skill");
  EXPECT_FALSE(fromComment.active);
  EXPECT_EQ(fromComment.tags, (Tags{"a", "b"}));
  // The two forms differ on purpose of the check: front matter yields a body with plain line
  // feeds, while the comment form keeps the inner CR and trims just the ends.
  EXPECT_EQ(fromComment.body, "Step 1\r\nStep 2") << "a comment-form body is kept as written";
  EXPECT_EQ(fromComment.description, "Step 1");
}

// --- Values ------------------------------------------------------------------------------------

TEST(SkillFileValues, Tags) {
  // The value is split at commas before quotes are removed, so a quoted "a, b" breaks into two
  // tags that each keep a stray quote. Brackets go when both are there, which leaves "[a" whole.
  // Entries that are empty, even after unquoting, are dropped, and duplicates stay.
  struct Case {
    const char* value;
    Tags tags;
  };
  const Case cases[] = {
      {"[\"a\", 'b', c]", {"a", "b", "c"}},
      {"a, b,c", {"a", "b", "c"}},
      {"a,,b, ,", {"a", "b"}},
      {"[]", {}},
      {"", {}},
      {"[a, a]", {"a", "a"}},
      {"[\"\", 'x']", {"x"}},
      {"[a", {"[a"}},
      {"\"a, b\"", {"\"a", "b\""}},
  };
  for (const Case& c : cases) EXPECT_EQ(parseTags(c.value), c.tags) << c.value;

  // A YAML list under `tags` is not understood: its lines hold no colon.
  EXPECT_TRUE(parseSkill("---\ntitle: T\ntags:\n  - a\n  - b\n---\n", "f").tags.empty());
}

// Outer blanks are trimmed first, then one matching pair of quotes is removed. Blanks inside the
// quotes survive, and a lone quote stays because it cannot be both ends of a pair.
TEST(SkillFileValues, StripQuotes) {
  EXPECT_EQ(stripQuotes(" \"quoted\" "), "quoted");
  EXPECT_EQ(stripQuotes("'single'"), "single");
  EXPECT_EQ(stripQuotes("\" inner kept \""), " inner kept ");
  EXPECT_EQ(stripQuotes("\"mixed'"), "\"mixed'");
  EXPECT_EQ(stripQuotes("\""), "\"");
  EXPECT_EQ(stripQuotes("''"), "");
  EXPECT_EQ(stripQuotes("\"a \\\" b\""), "a \\\" b") << "nothing is unescaped";
}

TEST(SkillFileValues, FoldedBlockParagraphs) {
  // Blank lines never reach a block from the header reader, but a folded block that has them
  // keeps its paragraphs apart.
  EXPECT_EQ(processBlock({"  one", "  two", "", "  three"}, '>'), "one two\n\nthree");
  // The first line's indent of two comes off both lines, so the second, indented by four, keeps
  // two blanks.
  EXPECT_EQ(processBlock({"  one", "    deeper"}, '|'), "one\n  deeper");
  EXPECT_EQ(processBlock({}, '>'), "");
}

// Each blank turns into its own hyphen, without collapsing or trimming: two leading blanks give
// two leading hyphens. Tabs, dots, slashes and other punctuation vanish, so a title cannot put a
// path into the slug, but one made of punctuation alone gives an empty slug. Lower-casing comes
// before the ASCII filter, which is why the Kelvin sign survives as k while Ü is lost.
TEST(SkillFileValues, SlugFromTitle) {
  struct Case {
    const char* title;
    const char* slug;
  };
  const Case cases[] = {
      {"Review My Code!", "review-my-code"},
      {"  Two  blanks ", "--two--blanks-"},
      {"snake_case-and-dash", "snake_case-and-dash"},
      {"Version 2.0", "version-20"},
      {"!!!", ""},
      {"Ünïcode Straße", "ncode-strae"},
      {"\xE2\x84\xAA"
       "elvin",
       "kelvin"},  // KELVIN SIGN lower-cases to k
      {"tab\there", "tabhere"},
      {"a/b/../c", "abc"},
  };
  for (const Case& c : cases) EXPECT_EQ(skillSlug(c.title), c.slug) << c.title;
}

// --- Writer ------------------------------------------------------------------------------------

TEST(SkillFileWriter, ExactBytes) {
  // Tags are joined by a bare comma, and one empty line separates the header from the body.
  EXPECT_EQ(skillFileText("Code Review", false, {"a", "b"}, "Review the diff."),
            "<!--\ntitle: Code Review\nactive: false\ntags: a,b\n-->\n\nReview the diff.");
  EXPECT_EQ(skillFileText("T", true, {}, "body\n"),
            "<!--\ntitle: T\nactive: true\ntags: \n-->\n\nbody\n")
      << "no tags leaves nothing after the blank; the body is written as given";
  EXPECT_TRUE(parseSkill(skillFileText("T", true, {}, "x"), "f").tags.empty());
}

// A header at the start of the given body is removed before the new one is written, so saving a
// whole file's text again replaces its header. In that case the remaining body is trimmed too,
// unlike a body without a header.
TEST(SkillFileWriter, ABodyWithItsOwnHeaderDoesNotStackHeaders) {
  const std::string once = skillFileText("T", true, {"x"}, "body");
  const std::string twice = skillFileText("T", false, {"x"}, once);
  EXPECT_EQ(twice, "<!--\ntitle: T\nactive: false\ntags: x\n-->\n\nbody");
  EXPECT_EQ(skillFileText("T", true, {}, "<!-- note -->  \n\n text \n"),
            "<!--\ntitle: T\nactive: true\ntags: \n-->\n\ntext");
}

// The heading is passed over, so the description comes back as the first paragraph although it was
// never written.
TEST(SkillFileWriter, RoundTripOfCommonValues) {
  const Tags tags{"git", "review", "ü"};
  const std::string body = "# Heading\n\nFirst paragraph.\n\n- item";
  const Skill skill = parseSkill(skillFileText("Git Review", true, tags, body), "x");
  EXPECT_EQ(skill, (Skill{"x", "Git Review", "First paragraph.", true, tags, body}));
}

// The description line sits between title and active and appears when one is passed. Read back, it
// takes precedence over the first prose line, "First line.".
TEST(SkillFileWriter, AGivenDescriptionIsWrittenAndReadBack) {
  const std::string text = skillFileText("T", true, {"a"}, "First line.", "Reviews diffs.");
  EXPECT_EQ(text,
            "<!--\ntitle: T\ndescription: Reviews diffs.\nactive: true\ntags: a\n-->\n\n"
            "First line.");
  EXPECT_EQ(parseSkill(text, "t").description, "Reviews diffs.");
}

// --- Changing only the active value ------------------------------------------------------------

TEST(SkillFileActiveValue, OnlyTheValueChangesWhateverTheHeaderForm) {
  // `before` is the text handed in and `deactivated` the exact bytes expected once the value is
  // false.
  struct Case {
    const char* what;
    std::string before;
    std::string deactivated;
  };
  const Case cases[] = {
      {"the store's own form", "<!--\ntitle: T\nactive: true\ntags: a,b\n-->\n\nBody",
       "<!--\ntitle: T\nactive: false\ntags: a,b\n-->\n\nBody"},
      {"a front-matter block keeps its form and keys",
       "---\nname: pdf\ndescription: Fills forms.\nActive: True\ntags: [x]\n---\n\nUse it.\n",
       "---\nname: pdf\ndescription: Fills forms.\nActive: false\ntags: [x]\n---\n\nUse it.\n"},
      {"a header without `active` gets it before its closing line",
       "---\nname: pdf\ndescription: d\n---\nBody",
       "---\nname: pdf\ndescription: d\nactive: false\n---\nBody"},
      {"a comment header on one line", "<!-- title: T -->\nBody",
       "<!-- title: T \nactive: false\n-->\nBody"},
      {"line ends of carriage return and line feed stay",
       "<!--\r\ntitle: T\r\nactive: yes  \r\n-->\r\n\r\nBody",
       "<!--\r\ntitle: T\r\nactive: false  \r\n-->\r\n\r\nBody"},
      {"an `active:` inside a block value is not the key",
       "---\ndescription: |\n  active: inside\nactive: true\n---\nB",
       "---\ndescription: |\n  active: inside\nactive: false\n---\nB"},
      {"the last `active` line is the one read", "<!--\nactive: true\nactive: true\n-->\nB",
       "<!--\nactive: true\nactive: false\n-->\nB"},
      {"an empty value", "<!--\nactive:\n-->\nB", "<!--\nactive: false\n-->\nB"},
      {"no header at all", "# Heading\n\nText.", "<!--\nactive: false\n-->\n\n# Heading\n\nText."},
      {"a `---` text without a second delimiter has no header", "---\nname: x\nText",
       "<!--\nactive: false\n-->\n\n---\nname: x\nText"},
  };
  // Each row is checked as bytes and again through the parser. The bytes show that spacing, key
  // case and line ends survive: "active: yes  " followed by CR LF keeps both blanks and the CR.
  // The parser shows that the edited line is the one the reader uses.
  for (const Case& c : cases) {
    const std::string changed = withActiveValue(c.before, false);
    EXPECT_EQ(changed, c.deactivated) << c.what;
    const Skill before = parseSkill(c.before, "s");
    Skill after = parseSkill(changed, "s");
    EXPECT_FALSE(after.active) << c.what;
    // Putting the old value back lets one comparison of whole skills cover each other field.
    after.active = before.active;
    EXPECT_EQ(after, before) << c.what << ": only `active` may change";
    // The switched-off text goes in here, so the way back is tested on headers that
    // withActiveValue itself has changed or added.
    EXPECT_TRUE(parseSkill(withActiveValue(changed, true), "s").active) << c.what;
  }
}

}  // namespace
}  // namespace varno::skillfile
