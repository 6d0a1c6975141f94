#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "TempHome.hpp"

namespace varno::testing {
namespace {

class VarnoMCPSkillRuleTools : public TempHomeTest {
 protected:
  static std::pair<std::int64_t, std::string> invalid(const std::string& message) {
    return {-32602, message};
  }
};

TEST_F(VarnoMCPSkillRuleTools, SkillLifecycle) {
  auto server = developer();
  EXPECT_EQ(resultText(server->callTool("varno_skills_list")), "No skills.");
  EXPECT_EQ(resultText(server->callTool("varno_skill_write", AnyCodable{{"title", "Code Review"},
                                                                        {"body", "Check the diff."},
                                                                        {"slug", "ignored"}})),
            "wrote skill 'code-review'");
  EXPECT_EQ(readText(store() / "skills" / "code-review.md"),
            "<!--\ntitle: Code Review\nactive: true\ntags: \n-->\n\nCheck the diff.");
  EXPECT_EQ(
      resultText(server->callTool(
          "varno_skill_write",
          AnyCodable{{"title", "Alpha"}, {"body", "A"}, {"active", "no"}, {"description", "d"}})),
      "wrote skill 'alpha'");
  EXPECT_EQ(resultText(server->callTool("varno_skills_list")),
            "Skills:\n- alpha \u2014 inactive \u2014 Alpha\n- code-review \u2014 active \u2014 "
            "Code Review");
  EXPECT_EQ(resultText(server->callTool("varno_skill_read", AnyCodable{{"slug", "code-review"}})),
            "Check the diff.");
  EXPECT_EQ(resultText(server->callTool("varno_skill_toggle",
                                        AnyCodable{{"slug", "code-review"}, {"active", false}})),
            "code-review \u2192 inactive");
  EXPECT_EQ(resultText(server->callTool("varno_skill_toggle",
                                        AnyCodable{{"slug", "alpha"}, {"active", "yes"}})),
            "alpha \u2192 active");
  EXPECT_EQ(resultText(server->callTool("varno_skills_list")),
            "Skills:\n- alpha \u2014 active \u2014 Alpha\n- code-review \u2014 inactive \u2014 "
            "Code Review");
  EXPECT_EQ(resultText(server->callTool("varno_skill_delete", AnyCodable{{"slug", "code-review"}})),
            "deleted skill 'code-review'");
  EXPECT_EQ(errorOf(server->callTool("varno_skill_read", AnyCodable{{"slug", "code-review"}})),
            std::make_pair(std::int64_t{404}, std::string("skill 'code-review' not found")));
}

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
  EXPECT_EQ(errorOf(server->callTool("varno_skill_write", AnyCodable{{"title", "t"}})),
            invalid("title and body required"));
  EXPECT_EQ(
      errorOf(server->callTool("varno_skill_toggle", AnyCodable{{"slug", "s"}, {"active", 0}})),
      invalid("slug and active required"));
  // The title goes into the skill's comment header: nothing may end that line or the comment.
  for (const std::string& title : std::vector<std::string>{
           "two\nlines", "cr\rhere", std::string("nul\0here", 8), "ends --> here"}) {
    EXPECT_EQ(errorOf(server->callTool("varno_skill_write",
                                       AnyCodable{{"title", title}, {"body", "b"}})),
              invalid("invalid title: a skill title must be one line without NUL or '-->'"));
  }
  EXPECT_FALSE(std::filesystem::exists(store() / "skills") &&
               !std::filesystem::is_empty(store() / "skills"));
}

TEST_F(VarnoMCPSkillRuleTools, NamesThatAreNotOneFileNameAreRefused) {
  writeText(home() / "secret.md", "<!--\ntitle: Secret\n-->\n\nsecret");
  writeText(store() / "outside.md", "outside");
  auto server = developer();
  for (const std::string& name : std::vector<std::string>{"../../home/secret", "a/b", ".", "..", "",
                                                          std::string("a\0b", 3)}) {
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
  EXPECT_EQ(readText(store() / "outside.md"), "outside");
  EXPECT_EQ(readText(home() / "secret.md"), "<!--\ntitle: Secret\n-->\n\nsecret");
  EXPECT_FALSE(std::filesystem::exists(store() / "rules_state.json"));
}

TEST_F(VarnoMCPSkillRuleTools, RuleLifecycle) {
  auto server = management();
  EXPECT_EQ(resultText(server->callTool("varno_rules_list")), "No rules.");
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
            "wrote rule 'a.md'");
  EXPECT_EQ(readText(store() / "rules" / "a.md"), "A \u2713");
  EXPECT_EQ(resultText(server->callTool("varno_rule_read", AnyCodable{{"filename", "a.md"}})),
            "A \u2713");
  EXPECT_EQ(errorOf(server->callTool("varno_rule_read", AnyCodable{{"filename", "c.md"}})),
            std::make_pair(std::int64_t{404}, std::string("rule 'c.md' not found")));

  // A rule without state becomes {inactive, global}; a stored isGlobal is kept.
  writeText(store() / "rules_state.json", R"({"b.md": {"isActive": true, "isGlobal": false}})");
  EXPECT_EQ(resultText(server->callTool("varno_rule_set_active",
                                        AnyCodable{{"filename", "a.md"}, {"active", false}})),
            "a.md \u2192 inactive");
  EXPECT_EQ(resultText(server->callTool("varno_rule_set_active",
                                        AnyCodable{{"filename", "b.md"}, {"active", "no"}})),
            "b.md \u2192 inactive");
  const AnyCodable expectedState = parseJson(R"({
      "a.md": {"isActive": false, "isGlobal": true},
      "b.md": {"isActive": false, "isGlobal": false}})");
  EXPECT_EQ(readText(store() / "rules_state.json"), prettyJson(expectedState, true));
  EXPECT_EQ(resultText(server->callTool("varno_rules_list")),
            "Rules:\n- a.md \u2014 inactive, global\n- b.md \u2014 inactive");

  const std::pair<const char*, const char*> calls[] = {
      {"varno_rule_read", "filename required"},
      {"varno_rule_write", "filename and content required"},
      {"varno_rule_set_active", "filename and active required"},
  };
  for (const auto& [tool, message] : calls) {
    EXPECT_EQ(errorOf(server->callTool(tool, AnyCodable{{"filename", 1}})), invalid(message));
  }
  EXPECT_EQ(errorOf(server->callTool("varno_rule_set_active",
                                     AnyCodable{{"filename", "a.md"}, {"active", 1}})),
            invalid("filename and active required"));
}

TEST_F(VarnoMCPSkillRuleTools, AnUndecodableRuleStateIsNeverOverwritten) {
  const std::string damaged = R"({"a.md": {"isActive": true}})";  // isGlobal missing
  writeText(store() / "rules_state.json", damaged);
  writeText(store() / "rules" / "b.md", "# B\n");
  auto server = management();
  const auto [code, message] = errorOf(server->callTool(
      "varno_rule_set_active", AnyCodable{{"filename", "b.md"}, {"active", false}}));
  EXPECT_EQ(code, -32000);
  EXPECT_EQ(message.rfind("rule_set_active failed: " + (store() / "rules_state.json").string(), 0),
            0u)
      << message;
  EXPECT_EQ(readText(store() / "rules_state.json"), damaged);
}

TEST_F(VarnoMCPSkillRuleTools, ConcurrentRuleActivationsLoseNoChange) {
  constexpr int kRules = 24;
  for (int i = 0; i < kRules; ++i) {
    writeText(store() / "rules" / ("r" + std::to_string(i) + ".md"), "rule");
  }
  auto server = management();
  std::vector<std::int64_t> ids;
  for (int i = 0; i < kRules; ++i) {
    ids.push_back(server->sendRequest(
        "tools/call",
        AnyCodable{
            {"name", "varno_rule_set_active"},
            {"arguments", {{"filename", "r" + std::to_string(i) + ".md"}, {"active", false}}}}));
  }
  for (std::int64_t id : ids) resultText(server->waitForResponse(id));
  EXPECT_EQ(parseJson(readText(store() / "rules_state.json")).size(), std::size_t{kRules});
}

}  // namespace
}  // namespace varno::testing
