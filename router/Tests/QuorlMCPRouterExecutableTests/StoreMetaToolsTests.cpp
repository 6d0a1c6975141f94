/*
 * Checks the tools that list, read and search the store's skills and rules by calling their
 * functions directly on a store manager, with no router process started. Each test writes skills,
 * rules or raw files into the fixture's store, calls a tool, and compares the answer's text or its
 * error code and message. The tests take the store manager before most of the files exist, so they
 * also rely on each call seeing what is on disk at that moment. Whole texts are compared in most
 * places, so a change of wording in a tool shows up here.
 */
#include <gtest/gtest.h>

#include "QuorlMCPRouterExecutable/StoreMetaTools.hpp"
#include "RouterTestFixture.hpp"

namespace varno::testing {
namespace {

class StoreMetaTools : public RouterTestFixture {
 protected:
  // Unwraps a successful answer to its first content item's text. The streamed message is
  // evaluated only when the expectation fails, which is when an error is there to dereference. The
  // early return keeps a missing result a reported failure instead of a dereference of nothing.
  std::string text(const ToolAnswer& answer) {
    EXPECT_FALSE(answer.error) << answer.error->message;
    EXPECT_TRUE(answer.result);
    if (!answer.result) return {};
    EXPECT_FALSE(answer.result->contains("isError"));
    return (*answer.result)["content"][0]["text"];
  }
  // The counterpart for refusals: code and message come back as a pair, so a test can compare both
  // at once or take the code alone with `.first`. Without an error it records a failure and
  // returns zero and an empty string.
  std::pair<std::int64_t, std::string> error(const ToolAnswer& answer) {
    EXPECT_TRUE(answer.error);
    if (!answer.error) return {};
    return {answer.error->code, answer.error->message};
  }
  // The store takes a skill's description from the first line of its body.
  void addSkill(const std::string& title, bool active, std::vector<std::string> tags,
                const std::string& body) {
    Skill skill;
    skill.title = title;
    skill.active = active;
    skill.tags = std::move(tags);
    skill.body = body;
    storeManager().writeSkill(skill);
  }
  void addRule(const std::string& filename, const std::string& content, bool active,
               bool global = true) {
    writeText(store() / "rules" / filename, content);
    // The state is read, changed and written back whole, so rules added earlier in the same test
    // keep their entries.
    auto state = storeManager().readRulesState();
    state[filename] = RuleState{active, global};
    storeManager().writeRulesState(state);
  }
};

TEST_F(StoreMetaTools, ReadSkillFallsBackToTheSkillsMirror) {
  const StoreManager store = storeManager();
  // A folder skill is read by its folder's name; the clients know it by the mirror's slug of its
  // title, which names no skill of the library.
  writeText(store.skillsDirURL() / "kit-v2/SKILL.md",
            "---\nname: Research Kit\ndescription: Digs\n---\nOriginal body\n");
  writeText(store.rootURL() / "skills-rendered/research-kit/SKILL.md",
            "---\nname: research-kit\ndescription: Digs\nx-varno-managed: true\n---\n\n"
            "Mirror body\n");
  // The expected text has no front matter and no newline at its end, though the file has both.
  EXPECT_EQ(text(readSkillTool(store, {{"slug", "kit-v2"}})), "Original body");
  EXPECT_EQ(text(readSkillTool(store, {{"slug", "research-kit"}})), "Mirror body");

  // A skill file of that name wins over the mirror.
  addSkill("Notes", true, {}, "Own file body.");
  // Both sources now exist under the slug "notes" with different bodies, so the comparison can
  // tell which one was read.
  writeText(store.rootURL() / "skills-rendered/notes/SKILL.md", "---\nname: notes\n---\nMirror\n");
  EXPECT_EQ(text(readSkillTool(store, {{"slug", "notes"}})),
            storeManager().readSkill("notes")->body);
  EXPECT_EQ(error(readSkillTool(store, {{"slug", "../rules"}})).first, 404);
}

TEST_F(StoreMetaTools, SkillsListingReadingAndSearch) {
  const StoreManager store = storeManager();
  EXPECT_EQ(text(listSkillsTool(store)), "No active skills are available through Varno.");
  EXPECT_EQ(text(searchSkillsTool(store, {{"query", "x"}})),
            "No active skills are available to search.");

  addSkill("Deploy Workers", true, {"cloud"}, "Ship a worker to the edge\n\nRun wrangler.");
  addSkill("Notes", true, {}, "Write notes in markdown.");
  addSkill("Hidden", false, {}, "Secret body.");

  const std::string deploySlug = StoreManager::skillSlug("Deploy Workers");
  const std::string notesSlug = StoreManager::skillSlug("Notes");
  EXPECT_EQ(text(listSkillsTool(store)),
            "Available skills (load full instructions with read_skill):\n\n- **" + deploySlug +
                "** \u2014 Ship a worker to the edge\n- **" + notesSlug +
                "** \u2014 Write notes in markdown.");

  // Read: the body, active or not; errors for a missing slug and an unknown one.
  EXPECT_EQ(text(readSkillTool(store, {{"slug", StoreManager::skillSlug("Hidden")}})),
            storeManager().readSkill(StoreManager::skillSlug("Hidden"))->body);
  EXPECT_EQ(error(readSkillTool(store, AnyCodable::object())),
            std::make_pair(std::int64_t{-32602}, std::string("Missing skill slug")));
  // A slug of the wrong type gets the same code as a missing one, not the 404 of an unknown skill.
  EXPECT_EQ(error(readSkillTool(store, {{"slug", 5}})).first, -32602);
  EXPECT_EQ(
      error(readSkillTool(store, {{"slug", "nope"}})),
      std::make_pair(std::int64_t{404}, std::string("Skill \"nope\" not found. Use list_skills or "
                                                    "search_skills to find a valid slug.")));

  // Search: the detail is the skill's description; inactive skills are never found.
  const std::string found = text(searchSkillsTool(store, {{"query", "markdown notes"}}));
  // `rfind` with position 0 matches only at the start of the text, so this pins the heading and
  // the best match. It stops at the opening bracket, which leaves the percentage free to change
  // with the scoring.
  EXPECT_EQ(found.rfind("Skills matching your intent (load one with read_skill):\n\n- **" +
                            notesSlug + "** (",
                        0),
            0u)
      << found;
  EXPECT_NE(found.find("%) \u2014 Write notes in markdown."), std::string::npos) << found;
  EXPECT_EQ(found.find("Hidden"), std::string::npos);
  // A query nothing shares a word with lists nothing at 0%: it says so.
  EXPECT_EQ(text(searchSkillsTool(store, {{"query", "quantum zebra"}})),
            "No skill matches \u201cquantum zebra\u201d. list_skills shows every active skill.");
  // A limit of 0 is honoured: the heading stands alone, without the no-match sentence, although
  // "notes" would match a skill.
  EXPECT_EQ(text(searchSkillsTool(store, {{"query", "notes"}, {"limit", 0}})),
            "Skills matching your intent (load one with read_skill):\n\n");
  // The limit is a string here, not a number. The checks ask only that the deploy skill is listed,
  // so they hold however many results come back.
  const std::string withDefaultLimit =
      text(searchSkillsTool(store, {{"query", "worker"}, {"limit", "1"}}));
  EXPECT_NE(withDefaultLimit.find(deploySlug + "** ("), std::string::npos);
  EXPECT_NE(withDefaultLimit.find("\u2014 Ship a worker to the edge"), std::string::npos);
  EXPECT_EQ(error(searchSkillsTool(store, AnyCodable::object())),
            std::make_pair(std::int64_t{-32602}, std::string("Missing query parameter")));
}

TEST_F(StoreMetaTools, RulesListingAndReading) {
  const StoreManager store = storeManager();
  EXPECT_EQ(text(listRulesTool(store)), "No active rules are in effect.");
  EXPECT_EQ(text(readRulesTool(store, AnyCodable::object())), "No active rules are in effect.");

  // The blank space around this text tells the two ways of reading apart: joined with other rules
  // it is trimmed, asked for by filename it comes back exactly as stored.
  addRule("a.md", "\n  Rule A text \n\n", true, true);
  addRule("b.md", "Rule B", true, false);
  addRule("off.md", "Inactive rule", false);

  EXPECT_EQ(text(listRulesTool(store)),
            "Active rules (load full text with read_rules):\n\n- **a.md** (global)\n- **b.md**");
  const std::string all = "## a.md\n\nRule A text\n\n---\n\n## b.md\n\nRule B";
  EXPECT_EQ(text(readRulesTool(store, AnyCodable::object())), all);
  // An empty filename, or one that is not a string, counts as none given and returns every active
  // rule instead of an error.
  EXPECT_EQ(text(readRulesTool(store, {{"filename", ""}})), all);
  EXPECT_EQ(text(readRulesTool(store, {{"filename", 7}})), all);
  // Being inactive keeps a rule out of the listing and the joined text, but not from being read by
  // its name.
  EXPECT_EQ(text(readRulesTool(store, {{"filename", "off.md"}})), "Inactive rule");
  EXPECT_EQ(text(readRulesTool(store, {{"filename", "a.md"}})), "\n  Rule A text \n\n");
  EXPECT_EQ(error(readRulesTool(store, {{"filename", "../router_config.json"}})),
            std::make_pair(std::int64_t{404},
                           std::string("Rule \"../router_config.json\" not found. Use list_rules "
                                       "to find a valid filename.")));
}

TEST_F(StoreMetaTools, AnActiveRuleThatCannotBeReadIsLeftOutAndOneNotInUtf8IsShown) {
  // Not UTF-8, and a link to nothing: listed as active; the first is read with U+FFFD for what
  // is not UTF-8, the second cannot be read.
  addRule("bytes.md", "\xff\xfe", true);
  addRule("gone.md", "", true);
  // The state entry written by addRule stays, so the rule still counts as active. The file has to
  // go first, since a symlink cannot be created over an existing path.
  std::filesystem::remove(store() / "rules" / "gone.md");
  std::filesystem::create_symlink(store() / "nowhere", store() / "rules" / "gone.md");
  EXPECT_EQ(text(listRulesTool(storeManager())),
            "Active rules (load full text with read_rules):\n\n- **bytes.md** (global)\n- "
            "**gone.md** (global)");
  // Each of the two invalid bytes becomes its own U+FFFD. The unreadable rule leaves neither a
  // heading nor a "---" separator behind.
  EXPECT_EQ(text(readRulesTool(storeManager(), AnyCodable::object())),
            "## bytes.md\n\n\uFFFD\uFFFD");
}

}  // namespace
}  // namespace varno::testing
