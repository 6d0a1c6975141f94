/*
 * Runs the skill and rule tools end to end. A test starts a server, calls the tools by name with
 * JSON arguments, and compares the exact answer text or error with what is expected. Most tests
 * also seed or read back files under store(), because the tools keep their state there: Markdown
 * files in skills and rules, the rule flags in rules_state.json, and replaced or deleted items in
 * .trash. Within a test the calls build on each other, so a list or read checks what the earlier
 * writes and toggles left behind, and reordering them changes the expected texts.
 */
#include <algorithm>

#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "QuorlMCPStore/Trash/TrashPayload.hpp"
#include "TempHome.hpp"

namespace varno::testing {
namespace {

// Shared fixture for the skill and rule tests. It adds one helper to TempHomeTest, from which the
// tests also take the store, the server and the result and error readers.
class VarnoMCPSkillRuleTools : public TempHomeTest {
 protected:
  // Builds the code and message pair that errorOf yields for a call with bad arguments. -32602 is
  // JSON-RPC's "invalid params", so comparing against this pair also proves that the call was
  // turned down for its arguments and not for a failure while running, which the tests below see
  // as -32000.
  static std::pair<std::int64_t, std::string> invalid(const std::string& message) {
    return {-32602, message};
  }
};

// Takes two skills through write, list, read, toggle and delete. The steps share one store, so
// each expected list reflects all calls before it.
TEST_F(VarnoMCPSkillRuleTools, SkillLifecycle) {
  auto server = developer();
  EXPECT_EQ(resultText(server->callTool("varno_skills_list")), "No skills.");
  EXPECT_EQ(resultText(server->callTool("varno_skill_write", AnyCodable{{"title", "Code Review"},
                                                                        {"body", "Check the diff."},
                                                                        {"slug", "code-review"}})),
            "wrote skill 'code-review'");
  // Pins the exact header layout. Without a description its line is left out entirely, while
  // missing tags still give a "tags: " line with a trailing space, and a new skill is written as
  // active.
  EXPECT_EQ(readText(store() / "skills" / "code-review.md"),
            "<!--\ntitle: Code Review\nactive: true\ntags: \n-->\n\nCheck the diff.");
  // With no slug given, the name comes from the title: "Alpha" becomes "alpha". The active
  // argument is the string "no" here, which has to work like false.
  EXPECT_EQ(
      resultText(server->callTool(
          "varno_skill_write",
          AnyCodable{{"title", "Alpha"}, {"body", "A"}, {"active", "no"}, {"description", "d"}})),
      "wrote skill 'alpha'");
  // The list is ordered by slug, not by time of writing: alpha was written second but comes first.
  EXPECT_EQ(resultText(server->callTool("varno_skills_list")),
            "Skills:\n- alpha \u2014 inactive \u2014 Alpha\n- code-review \u2014 active \u2014 "
            "Code Review");
  // A read returns the body alone; the comment header and the blank line after it are stripped.
  EXPECT_EQ(resultText(server->callTool("varno_skill_read", AnyCodable{{"slug", "code-review"}})),
            "Check the diff.");
  EXPECT_EQ(resultText(server->callTool("varno_skill_toggle",
                                        AnyCodable{{"slug", "code-review"}, {"active", false}})),
            "code-review \u2192 inactive");
  // "yes" is accepted as true, the counterpart of the "no" used in the write above.
  EXPECT_EQ(resultText(server->callTool("varno_skill_toggle",
                                        AnyCodable{{"slug", "alpha"}, {"active", "yes"}})),
            "alpha \u2192 active");
  EXPECT_EQ(resultText(server->callTool("varno_skills_list")),
            "Skills:\n- alpha \u2014 active \u2014 Alpha\n- code-review \u2014 inactive \u2014 "
            "Code Review");
  EXPECT_EQ(resultText(server->callTool("varno_skill_delete", AnyCodable{{"slug", "code-review"}})),
            "deleted skill 'code-review'");
  // A well-formed slug with no file behind it gives 404, which keeps "not found" apart from the
  // invalid-argument code.
  EXPECT_EQ(errorOf(server->callTool("varno_skill_read", AnyCodable{{"slug", "code-review"}})),
            std::make_pair(std::int64_t{404}, std::string("skill 'code-review' not found")));
}

// A skill is listed, read, toggled and deleted by its file's stem, whatever its title; a toggle
// changes only the `active` value inside that file.
TEST_F(VarnoMCPSkillRuleTools, SkillsGoByTheNameTheListShows) {
  // The title is chosen so that a slug derived from it could not equal the stem
  // "migration-playbook"; a tool that looked the file up by title would miss it. The header uses
  // the "---" form with a name key and has no active line, which the list must show as active.
  const std::string playbook =
      "---\nname: Database Migration Playbook for Zero-Downtime Schema Changes, at Scale\n"
      "description: Plans schema changes.\ntags: db\n---\n\nStep one.\n";
  writeText(store() / "skills" / "migration-playbook.md", playbook);
  auto server = developer();
  EXPECT_EQ(resultText(server->callTool("varno_skills_list")),
            "Skills:\n- migration-playbook \u2014 active \u2014 Database Migration Playbook for "
            "Zero-Downtime Schema Changes, at Scale");
  EXPECT_EQ(
      resultText(server->callTool("varno_skill_read", AnyCodable{{"slug", "migration-playbook"}})),
      "Step one.");
  EXPECT_EQ(
      resultText(server->callTool("varno_skill_toggle",
                                  AnyCodable{{"slug", "migration-playbook"}, {"active", false}})),
      "migration-playbook \u2192 inactive");
  // The toggle adds "active: false" as the last header line, since there was no value to change.
  // The name key, the "---" fences and the final newline must come through untouched.
  EXPECT_EQ(readText(store() / "skills" / "migration-playbook.md"),
            "---\nname: Database Migration Playbook for Zero-Downtime Schema Changes, at Scale\n"
            "description: Plans schema changes.\ntags: db\nactive: false\n---\n\nStep one.\n");
  // Counts the directory entries, a default-constructed iterator being the end. One entry means
  // the toggle edited the file in place and did not save a second copy under a name made from the
  // title.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(store() / "skills"),
                          std::filesystem::directory_iterator()),
            1);
  EXPECT_EQ(resultText(server->callTool("varno_skills_list")),
            "Skills:\n- migration-playbook \u2014 inactive \u2014 Database Migration Playbook for "
            "Zero-Downtime Schema Changes, at Scale");
  EXPECT_EQ(resultText(
                server->callTool("varno_skill_delete", AnyCodable{{"slug", "migration-playbook"}})),
            "deleted skill 'migration-playbook'");
  EXPECT_FALSE(std::filesystem::exists(store() / "skills" / "migration-playbook.md"));
}

// A write over a skill or rule of other content, and a delete, keep the old file in the Trash
// in the record form the application restores from.
TEST_F(VarnoMCPSkillRuleTools, NothingIsOverwrittenOrDeletedUnseen) {
  // Both flags are set to false, unlike the active and global state a rule without an entry is
  // listed with. The Trash record checked at the end can therefore hold false, false only if the
  // stored state was read.
  writeText(store() / "rules_state.json", R"({"r.md": {"isActive": false, "isGlobal": false}})");
  auto server = developer();
  // Everything but the body is fixed, so two calls differ in content exactly when their bodies
  // differ.
  const auto write = [&](const std::string& body) {
    return resultText(
        server->callTool("varno_skill_write", AnyCodable{{"slug", "review"},
                                                         {"title", "Code Review"},
                                                         {"description", "Reviews diffs."},
                                                         {"tags", AnyCodable::array({"git", "ci"})},
                                                         {"body", body}}));
  };
  const auto writeRule = [&](const std::string& content) {
    return resultText(server->callTool("varno_rule_write",
                                       AnyCodable{{"filename", "r.md"}, {"content", content}}));
  };
  EXPECT_EQ(write("First."), "wrote skill 'review'");
  // Keeps the whole file text, header included, because that is what the Trash payload is compared
  // with later.
  const std::string first = readText(store() / "skills" / "review.md");
  EXPECT_EQ(first,
            "<!--\ntitle: Code Review\ndescription: Reviews diffs.\nactive: true\ntags: git,ci\n"
            "-->\n\nFirst.");
  EXPECT_EQ(write("First."), "wrote skill 'review'") << "the same content replaces nothing";
  EXPECT_EQ(writeRule("# R"), "wrote rule 'r.md'");
  EXPECT_EQ(writeRule("# R"), "wrote rule 'r.md'");
  // Two identical rewrites, one of a skill and one of a rule, must not even create the Trash
  // folder.
  EXPECT_FALSE(std::filesystem::exists(store() / ".trash"));

  // From here three items go to the Trash: the first skill text and the first rule text by
  // replacement, then the second skill text by deletion.
  EXPECT_EQ(write("Second."), "replaced skill 'review' (the old one is in the Trash)");
  EXPECT_EQ(writeRule("# R2"), "replaced rule 'r.md' (the old one is in the Trash)");
  EXPECT_EQ(readText(store() / "rules" / "r.md"), "# R2");
  // Must be read before the delete below, which removes the file.
  const std::string second = readText(store() / "skills" / "review.md");
  EXPECT_EQ(resultText(server->callTool("varno_skill_delete", AnyCodable{{"slug", "review"}})),
            "deleted skill 'review'");

  std::vector<SkillPayload> skills;
  std::vector<RulePayload> rules;
  // Directory iteration has no defined order, so the records are sorted into two lists by kind and
  // compared after the loop.
  for (const auto& file : std::filesystem::directory_iterator(store() / ".trash")) {
    const TrashedItem item = TrashedItem::decode(readText(file.path()));
    EXPECT_EQ(file.path().filename().string(), item.id + ".json");
    if (item.kind == TrashKind::skill) {
      EXPECT_EQ(item.name, "Code Review");
      // The payload has to be appended before the check on item.replaced, which looks at
      // skills.back().
      skills.push_back(SkillPayload::decode(item.payload));
      // The Trash tells a rewrite from a delete: the first text was replaced, the second deleted.
      EXPECT_EQ(item.replaced, skills.back().content == first);
    } else {
      EXPECT_EQ(item.kind, TrashKind::rule);
      EXPECT_EQ(item.name, "r.md");
      EXPECT_TRUE(item.replaced);
      rules.push_back(RulePayload::decode(item.payload));
    }
  }
  // Gives the skills a fixed order. The two texts share the same header, so the bodies decide:
  // "First." sorts before "Second.".
  std::sort(skills.begin(), skills.end(),
            [](const SkillPayload& a, const SkillPayload& b) { return a.content < b.content; });
  // Comparing whole vectors checks the number of records too: a missing one, or an extra one from
  // the identical rewrites, fails here.
  EXPECT_EQ(skills, (std::vector<SkillPayload>{{"review.md", first}, {"review.md", second}}));
  EXPECT_EQ(rules, (std::vector<RulePayload>{{"r.md", "# R", false, false}}));
}

// A folder skill (SKILL.md with files of its own, as the application keeps one) is listed, read
// and switched by the agent like any other; a write or delete in its name, which would leave a
// second skill beside it or lose its files, is refused and says why, and every file of the folder
// stays as it was, its modes too.
TEST_F(VarnoMCPSkillRuleTools, AFolderSkillIsSeenAndNeverReplacedOrCutDownByTheServer) {
  const auto lint = store() / "skills" / "lint";
  // The front matter has no active line, so the folder skill starts out listed as active and the
  // toggle has to add one.
  writeText(lint / "SKILL.md", "---\nname: Lint\ndescription: Lints.\n---\nRun scripts/run.sh.\n");
  writeText(lint / "scripts/run.sh", "#!/bin/sh\n");
  // Sets a known mode, so the loop below can tell whether a refused call changed it.
  std::filesystem::permissions(lint / "scripts/run.sh", std::filesystem::perms(0755));
  writeText(store() / "skills" / "alpha.md", "<!--\ntitle: Alpha\n-->\n\nA");
  auto server = developer();
  EXPECT_EQ(resultText(server->callTool("varno_skills_list")),
            "Skills:\n- alpha \u2014 active \u2014 Alpha\n- lint \u2014 active \u2014 Lint");
  EXPECT_EQ(resultText(server->callTool("varno_skill_read", AnyCodable{{"slug", "lint"}})),
            "Run scripts/run.sh.");
  EXPECT_EQ(resultText(server->callTool("varno_skill_toggle",
                                        AnyCodable{{"slug", "lint"}, {"active", false}})),
            "lint \u2192 inactive");
  // The text after the toggle, with the new line placed just before the closing fence. It is also
  // the baseline that each refused call must leave in place.
  const std::string switchedOff =
      "---\nname: Lint\ndescription: Lints.\nactive: false\n---\nRun scripts/run.sh.\n";
  EXPECT_EQ(readText(lint / "SKILL.md"), switchedOff);

  const std::string refused =
      "skill 'lint' is a folder skill (SKILL.md with files of its own), which this tool doesn't "
      "%s: it was left as it is. Change it in Varno, which keeps the whole folder in the Trash";
  // Fills the verb into a copy of the template: the two characters "%s" give way to "write over"
  // or "delete". The copy matters because replace changes the string it is called on, and the
  // template is used for several rows.
  const auto refusal = [&](const std::string& verb) {
    std::string text = refused;
    return text.replace(text.find("%s"), 2, verb);
  };
  // The second row gives no slug, so the name comes from the title "lint"; the folder must be
  // protected on that path as well as when the slug names it directly.
  const struct {
    const char* what;
    std::string tool;
    AnyCodable arguments;
    std::string error;
  } rows[] = {
      {"a write by slug", "varno_skill_write",
       AnyCodable{{"title", "Lint"}, {"body", "Mine now."}, {"slug", "lint"}},
       "writeSkill failed: " + refusal("write over")},
      {"a write whose title names it", "varno_skill_write",
       AnyCodable{{"title", "lint"}, {"body", "Mine now."}},
       "writeSkill failed: " + refusal("write over")},
      {"a delete", "varno_skill_delete", AnyCodable{{"slug", "lint"}},
       "delete failed: " + refusal("delete")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Compares the message alone; the error code is left unchecked here.
    EXPECT_EQ(errorOf(server->callTool(row.tool, row.arguments)).second, row.error);
    EXPECT_EQ(readText(lint / "SKILL.md"), switchedOff);
    EXPECT_EQ(readText(lint / "scripts/run.sh"), "#!/bin/sh\n");
    EXPECT_EQ(std::filesystem::status(lint / "scripts/run.sh").permissions(),
              std::filesystem::perms(0755));
    // A lint.md next to the folder would be a second skill with the same slug, and a Trash folder
    // would mean that something had been moved before the refusal.
    EXPECT_FALSE(std::filesystem::exists(store() / "skills" / "lint.md"));
    EXPECT_FALSE(std::filesystem::exists(store() / ".trash"));
  }
}

// When the Trash cannot keep the old file, the write or delete does not happen and says so.
TEST_F(VarnoMCPSkillRuleTools, WithoutATrashNothingIsReplacedOrDeleted) {
  writeText(store() / "skills" / "s.md", "<!--\ntitle: S\n-->\n\nold");
  writeText(store() / "rules" / "r.md", "old rule");
  // A regular file takes the name of the Trash folder, so no record can be stored below it and the
  // step that must come before a replacement or delete fails.
  writeText(store() / ".trash", "a file where the folder should be");
  auto server = developer();
  // One call that needs the Trash, with the text its error must begin with.
  struct Case {
    const char* tool;
    AnyCodable arguments;
    const char* prefix;
  };
  const Case cases[] = {
      {"varno_skill_write", AnyCodable{{"slug", "s"}, {"title", "S"}, {"body", "new"}},
       "writeSkill failed: "},
      {"varno_skill_delete", AnyCodable{{"slug", "s"}}, "delete failed: "},
      {"varno_rule_write", AnyCodable{{"filename", "r.md"}, {"content", "new"}},
       "rule_write failed: "},
  };
  for (const Case& c : cases) {
    const auto [code, message] = errorOf(server->callTool(c.tool, c.arguments));
    // -32000 marks a failure while carrying out the call; the arguments themselves are valid in
    // all three cases.
    EXPECT_EQ(code, -32000) << c.tool;
    // rfind with position 0 can match only at the start, so a result of 0 means "begins with the
    // prefix". The rest of the message is not pinned, but it is printed when the check fails.
    EXPECT_EQ(message.rfind(c.prefix, 0), 0u) << message;
  }
  // The old texts must still be in place, which shows that the Trash copy is attempted before the
  // original is touched.
  EXPECT_EQ(readText(store() / "skills" / "s.md"), "<!--\ntitle: S\n-->\n\nold");
  EXPECT_EQ(readText(store() / "rules" / "r.md"), "old rule");
}

// Checks that missing, mistyped and header-breaking skill arguments are refused with a precise
// message, and that none of these calls leaves a skill file.
TEST_F(VarnoMCPSkillRuleTools, SkillArgumentErrors) {
  auto server = developer();
  const std::pair<const char*, const char*> calls[] = {
      {"varno_skill_read", "slug required"},
      {"varno_skill_write", "title and body required"},
      {"varno_skill_toggle", "slug and active required"},
      {"varno_skill_delete", "slug required"},
  };
  for (const auto& [tool, message] : calls) {
    EXPECT_EQ(errorOf(server->callTool(tool)), invalid(message)) << tool;
  }
  // A title without a body gets the same message as a call with neither.
  EXPECT_EQ(errorOf(server->callTool("varno_skill_write", AnyCodable{{"title", "t"}})),
            invalid("title and body required"));
  // The number 0 does not count as false, although booleans and words such as "no" are accepted.
  EXPECT_EQ(
      errorOf(server->callTool("varno_skill_toggle", AnyCodable{{"slug", "s"}, {"active", 0}})),
      invalid("slug and active required"));
  // The title goes into the skill's comment header: nothing may end that line or the comment.
  for (const std::string& title : std::vector<std::string>{
           "two\nlines", "cr\rhere", std::string("nul\0here", 8), "ends --> here"}) {
    // The title with a NUL is built with an explicit length of 8, as a plain C string would end
    // after "nul" and test nothing. A lone carriage return counts as a line break, just like a
    // newline.
    EXPECT_EQ(
        errorOf(server->callTool("varno_skill_write", AnyCodable{{"title", title}, {"body", "b"}})),
        invalid("invalid title: a skill title must be one line without NUL or '-->'"));
  }
  // The description and tags go on lines of that header too.
  const std::pair<AnyCodable, const char*> headerValues[] = {
      {AnyCodable{{"description", "two\nlines"}},
       "invalid description: a skill description must be one line without NUL or '-->'"},
      {AnyCodable{{"description", "ends --> here"}},
       "invalid description: a skill description must be one line without NUL or '-->'"},
      {AnyCodable{{"tags", AnyCodable::array({"ok", "a,b"})}},
       "invalid tag: a skill tag holds no ','"},
      {AnyCodable{{"tags", AnyCodable::array({"line\nbreak"})}},
       "invalid tag: a skill tag must be one line without NUL or '-->'"},
  };
  // Adds a valid title and body to each row, so the description or tag is the sole reason left to
  // refuse the call. The comma is barred because tags are joined with commas in the header: "a,b"
  // would read back as two tags.
  for (const auto& [extra, message] : headerValues) {
    AnyCodable arguments = extra;
    arguments["title"] = "T";
    arguments["body"] = "b";
    EXPECT_EQ(errorOf(server->callTool("varno_skill_write", arguments)), invalid(message));
  }
  // Passes when the skills folder is absent or empty, so creating the folder alone is allowed but
  // leaving a file in it is not.
  EXPECT_FALSE(std::filesystem::exists(store() / "skills") &&
               !std::filesystem::is_empty(store() / "skills"));
}

// Sends path-like names through the skill and rule tools that take one, and checks that each is
// refused before any file is read or changed. The two files seeded outside the skills and rules
// folders serve as markers.
TEST_F(VarnoMCPSkillRuleTools, NamesThatAreNotOneFileNameAreRefused) {
  writeText(home() / "secret.md", "<!--\ntitle: Secret\n-->\n\nsecret");
  writeText(store() / "outside.md", "outside");
  auto server = developer();
  for (const std::string& name : std::vector<std::string>{"../../home/secret", "a/b", ".", "..", "",
                                                          std::string("a\0b", 3)}) {
    // An empty slug is refused as an invalid name, not as a missing one, and a write does not fall
    // back to the title for it. For "a\0b" the message carries the NUL too, because the string was
    // built with its length.
    const std::string refusedSlug =
        "invalid slug '" + name + "': must be a single file name (no '/', not '.' or '..')";
    EXPECT_EQ(errorOf(server->callTool("varno_skill_read", AnyCodable{{"slug", name}})),
              invalid(refusedSlug));
    EXPECT_EQ(errorOf(server->callTool("varno_skill_toggle",
                                       AnyCodable{{"slug", name}, {"active", false}})),
              invalid(refusedSlug));
    EXPECT_EQ(errorOf(server->callTool("varno_skill_delete", AnyCodable{{"slug", name}})),
              invalid(refusedSlug));
    EXPECT_EQ(errorOf(server->callTool("varno_skill_write",
                                       AnyCodable{{"slug", name}, {"title", "t"}, {"body", "b"}})),
              invalid(refusedSlug));
  }
  for (const std::string& name :
       std::vector<std::string>{"../outside.md", "../../home/secret.md", "..", ".", "", "a/b.md",
                                std::string("a\0b.md", 6)}) {
    // The same rule with "filename" in the message. Here "../outside.md", taken from the rules
    // folder, would lead to the marker file in the store.
    const std::string refused =
        "invalid filename '" + name + "': must be a single file name (no '/', not '.' or '..')";
    EXPECT_EQ(errorOf(server->callTool("varno_rule_read", AnyCodable{{"filename", name}})),
              invalid(refused));
    EXPECT_EQ(errorOf(server->callTool("varno_rule_write",
                                       AnyCodable{{"filename", name}, {"content", "x"}})),
              invalid(refused));
    EXPECT_EQ(errorOf(server->callTool("varno_rule_set_active",
                                       AnyCodable{{"filename", name}, {"active", true}})),
              invalid(refused));
  }
  // The markers are unchanged, so no refused write reached them.
  EXPECT_EQ(readText(store() / "outside.md"), "outside");
  EXPECT_EQ(readText(home() / "secret.md"), "<!--\ntitle: Secret\n-->\n\nsecret");
  // A refused activation must not create the state file either.
  EXPECT_FALSE(std::filesystem::exists(store() / "rules_state.json"));
}

// A write the lists would never read is refused with the reason, and nothing is written.
TEST_F(VarnoMCPSkillRuleTools, WritesThatWouldNotTakeEffectAreRefused) {
  auto server = management();
  // The slug is the file's stem, so a leading dot would make the whole file hidden. It passes the
  // single-file-name rule and needs this separate check.
  for (const char* slug : {".draft", ".hidden-skill"}) {
    EXPECT_EQ(errorOf(server->callTool("varno_skill_write",
                                       AnyCodable{{"slug", slug}, {"title", "T"}, {"body", "b"}})),
              invalid("invalid slug '" + std::string(slug) +
                      "': a slug beginning with '.' names a hidden file, which no skill list "
                      "reads"));
  }
  // "style.md.bak" shows that the last extension decides, and ".gitignore" and ".DS_Store" show
  // that a leading dot alone does not make a file a rule.
  for (const char* filename : {"notes.txt", "rule", "style.md.bak", ".gitignore", ".DS_Store"}) {
    EXPECT_EQ(errorOf(server->callTool("varno_rule_write",
                                       AnyCodable{{"filename", filename}, {"content", "x"}})),
              invalid("invalid filename '" + std::string(filename) +
                      "': rules are read only from files ending in .md or .mdc (or dot files "
                      "such as .cursorrules), so it would never be listed or used"));
  }
  // Checked before the accepted writes below, which do put files into the rules folder.
  EXPECT_FALSE(std::filesystem::exists(store() / "skills") &&
               !std::filesystem::is_empty(store() / "skills"));
  EXPECT_FALSE(std::filesystem::exists(store() / "rules") &&
               !std::filesystem::is_empty(store() / "rules"));

  // Every form a list reads is written and listed.
  for (const char* filename : {"style.mdc", ".cursorrules", "a.md"}) {
    EXPECT_EQ(resultText(server->callTool("varno_rule_write",
                                          AnyCodable{{"filename", filename}, {"content", "x"}})),
              "wrote rule '" + std::string(filename) + "'");
  }
  // With no stored state the rules count as active and global. The order is by filename, where '.'
  // sorts before the letters.
  EXPECT_EQ(resultText(server->callTool("varno_rules_list")),
            "Rules:\n- .cursorrules \u2014 active, global\n- a.md \u2014 active, global\n- "
            "style.mdc \u2014 active, global");
}

// A rewrite keeps a skill the user switched off switched off, unless the call says otherwise,
// and the answer says so.
TEST_F(VarnoMCPSkillRuleTools, ARewriteKeepsTheActiveState) {
  auto server = management();
  // An unset active leaves the key out of the arguments, which is different from sending false:
  // leaving it out asks for the current state to be kept.
  const auto write = [&](const std::string& body, std::optional<bool> active = std::nullopt) {
    AnyCodable arguments{{"slug", "commit-helper"}, {"title", "Commit Helper"}, {"body", body}};
    if (active) arguments["active"] = *active;
    return resultText(server->callTool("varno_skill_write", arguments));
  };
  const auto listed = [&] { return resultText(server->callTool("varno_skills_list")); };
  EXPECT_EQ(write("one"), "wrote skill 'commit-helper'");
  EXPECT_EQ(resultText(server->callTool("varno_skill_toggle",
                                        AnyCodable{{"slug", "commit-helper"}, {"active", false}})),
            "commit-helper \u2192 inactive");
  // The second half of the answer appears because the skill stays off without the call having
  // asked for it.
  EXPECT_EQ(write("two"),
            "replaced skill 'commit-helper' (the old one is in the Trash) \u2014 still inactive, "
            "as it was; varno_skill_toggle turns it on");
  EXPECT_EQ(listed(), "Skills:\n- commit-helper \u2014 inactive \u2014 Commit Helper");
  // An explicit true overrides the stored state, so the note about staying inactive is gone.
  EXPECT_EQ(write("three", true), "replaced skill 'commit-helper' (the old one is in the Trash)");
  EXPECT_EQ(listed(), "Skills:\n- commit-helper \u2014 active \u2014 Commit Helper");
  // An active skill stays active; a new one starts active.
  EXPECT_EQ(write("four"), "replaced skill 'commit-helper' (the old one is in the Trash)");
  EXPECT_EQ(listed(), "Skills:\n- commit-helper \u2014 active \u2014 Commit Helper");
}

// Covers the same ground for rules: list, write, replace, read and activation, with the flags held
// in rules_state.json and not in the rule file itself.
TEST_F(VarnoMCPSkillRuleTools, RuleLifecycle) {
  auto server = management();
  EXPECT_EQ(resultText(server->callTool("varno_rules_list")), "No rules.");
  // A missing rules folder and an empty one must give the same answer, so the list is asked for
  // both before and after the folder is made.
  std::filesystem::create_directories(store() / "rules");
  EXPECT_EQ(resultText(server->callTool("varno_rules_list")), "No rules.");

  EXPECT_EQ(resultText(server->callTool("varno_rule_write",
                                        AnyCodable{{"filename", "b.md"}, {"content", "# B\n"}})),
            "wrote rule 'b.md'");
  EXPECT_EQ(resultText(server->callTool("varno_rule_write",
                                        AnyCodable{{"filename", "a.md"}, {"content", "old"}})),
            "wrote rule 'a.md'");
  EXPECT_EQ(resultText(server->callTool("varno_rule_write",
                                        AnyCodable{{"filename", "a.md"}, {"content", "A \u2713"}})),
            "replaced rule 'a.md' (the old one is in the Trash)");
  // The check mark is outside ASCII, so this also shows that the text reaches the disk, and comes
  // back through a read, without being altered.
  EXPECT_EQ(readText(store() / "rules" / "a.md"), "A \u2713");
  EXPECT_EQ(resultText(server->callTool("varno_rule_read", AnyCodable{{"filename", "a.md"}})),
            "A \u2713");
  EXPECT_EQ(errorOf(server->callTool("varno_rule_read", AnyCodable{{"filename", "c.md"}})),
            std::make_pair(std::int64_t{404}, std::string("rule 'c.md' not found")));

  // A rule without state becomes {inactive, global}; a stored isGlobal is kept.
  writeText(store() / "rules_state.json", R"({"b.md": {"isActive": true, "isGlobal": false}})");
  // a.md has no entry in the state just seeded, so the call has to create one; b.md, switched
  // next, has an entry to update.
  EXPECT_EQ(resultText(server->callTool("varno_rule_set_active",
                                        AnyCodable{{"filename", "a.md"}, {"active", false}})),
            "a.md \u2192 inactive");
  EXPECT_EQ(resultText(server->callTool("varno_rule_set_active",
                                        AnyCodable{{"filename", "b.md"}, {"active", "no"}})),
            "b.md \u2192 inactive");
  // For b.md only isActive goes from true to false and its isGlobal stays false, while the new
  // entry for a.md gets isGlobal true.
  const AnyCodable expectedState = parseJson(R"({
      "a.md": {"isActive": false, "isGlobal": true},
      "b.md": {"isActive": false, "isGlobal": false}})");
  // Compares the file's full text, so formatting and key order count as well as the values.
  EXPECT_EQ(readText(store() / "rules_state.json"), prettyJson(expectedState, true));
  // The word "global" follows the state only for a rule whose isGlobal is true, so b.md is listed
  // without it.
  EXPECT_EQ(resultText(server->callTool("varno_rules_list")),
            "Rules:\n- a.md \u2014 inactive, global\n- b.md \u2014 inactive");

  const std::pair<const char*, const char*> calls[] = {
      {"varno_rule_read", "filename required"},
      {"varno_rule_write", "filename and content required"},
      {"varno_rule_set_active", "filename and active required"},
  };
  for (const auto& [tool, message] : calls) {
    // A number as filename is treated like a missing one, so the "required" message comes back and
    // not the one for an invalid name.
    EXPECT_EQ(errorOf(server->callTool(tool, AnyCodable{{"filename", 1}})), invalid(message));
  }
  // The filename is valid here, which leaves active as the cause: the number 1 is not taken as
  // true.
  EXPECT_EQ(errorOf(server->callTool("varno_rule_set_active",
                                     AnyCodable{{"filename", "a.md"}, {"active", 1}})),
            invalid("filename and active required"));
}

// A state file that cannot be decoded makes the activation fail and stays as it was. Starting
// afresh from an empty state would drop the entry for a.md.
TEST_F(VarnoMCPSkillRuleTools, AnUndecodableRuleStateIsNeverOverwritten) {
  const std::string damaged = R"({"a.md": {"isActive": true}})";  // isGlobal missing
  writeText(store() / "rules_state.json", damaged);
  writeText(store() / "rules" / "b.md", "# B\n");
  auto server = management();
  // The call is about b.md while the damaged entry belongs to a.md, so one bad entry is enough to
  // stop a change to another rule.
  const auto [code, message] = errorOf(server->callTool(
      "varno_rule_set_active", AnyCodable{{"filename", "b.md"}, {"active", false}}));
  EXPECT_EQ(code, -32000);
  // The message must begin with the tool's prefix followed by the path of the state file, so the
  // user learns which file to look at.
  EXPECT_EQ(message.rfind("rule_set_active failed: " + (store() / "rules_state.json").string(), 0),
            0u)
      << message;
  EXPECT_EQ(readText(store() / "rules_state.json"), damaged);
}

// Activations of different rules all rewrite the same rules_state.json. Each one must build on the
// result of the others, or entries disappear.
TEST_F(VarnoMCPSkillRuleTools, ConcurrentRuleActivationsLoseNoChange) {
  constexpr int kRules = 24;
  for (int i = 0; i < kRules; ++i) {
    writeText(store() / "rules" / ("r" + std::to_string(i) + ".md"), "rule");
  }
  auto server = management();
  std::vector<std::int64_t> ids;
  // All requests are sent before the first response is awaited, which gives them the chance to
  // overlap; a callTool per rule would run them one after another. The ids are kept to collect the
  // answers afterwards.
  for (int i = 0; i < kRules; ++i) {
    ids.push_back(server->sendRequest(
        "tools/call",
        AnyCodable{
            {"name", "varno_rule_set_active"},
            {"arguments", {{"filename", "r" + std::to_string(i) + ".md"}, {"active", false}}}}));
  }
  // The state file may be read only after every answer is in, as a change still under way would
  // make the count too low.
  for (std::int64_t id : ids) resultText(server->waitForResponse(id));
  // The names r0.md to r23.md are distinct, so 24 changes must leave 24 entries. Had two calls
  // read the same old state and both written it back, the later write would have erased the
  // other's entry and the count would fall short.
  EXPECT_EQ(parseJson(readText(store() / "rules_state.json")).size(), std::size_t{kRules});
}

}  // namespace
}  // namespace varno::testing
