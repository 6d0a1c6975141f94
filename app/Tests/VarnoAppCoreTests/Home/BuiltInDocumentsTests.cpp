/*
 * Checks the built-in texts offered as rules, skills and rule templates. textOf looks a document
 * up by file name, and the first test searches each text it returns for fixed passages. The second
 * test scans the three tables for words of other platforms, and the third pins their order, their
 * refresh flags and a few passages of the templates. The tests only read the tables, so they can
 * run in any order.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Managers/Home/BuiltInDocuments.hpp"
#include "VarnoTestSupport/OtherPlatformWords.hpp"

namespace varno {
namespace {

// Takes the first entry whose name matches exactly, case included. An unknown name records a
// failure without ending the test and gives an empty view, so the caller goes on and its own
// search or prefix checks fail as well. The view shares its characters with the table and is valid
// only as long as they are.
std::string_view textOf(const std::vector<BuiltInDocument>& table, std::string_view name) {
  for (const auto& document : table) {
    if (document.fileName == name) return document.text;
  }
  ADD_FAILURE() << "no built-in document " << name;
  return {};
}

// Agents and people rely on these lines word for word.
TEST(BuiltInDocuments, CarryTheirFixedLines) {
  // Each passage is searched for on its own from the start of the document, so order and overlap
  // don't matter. A newline at either end ties a passage to a line's edge: "\n# Varno Help\n"
  // matches that whole line but not "\n## Varno Help\n". Adjacent literals with no comma between
  // them join into one passage, so a comma put in at a break would split it into two weaker
  // checks.
  const std::map<std::string_view, std::vector<std::string_view>> required{
      {"semantic-router-first.md",
       {"---\ndescription: Use the central MCP router — discover tools before assuming none "
        "exist; prefer namespaced MCP tools over raw shell.\nalwaysApply: true\n---\n",
        "\n# Semantic router first\n", "`search_tools`", "`github__create_issue`",
        "`cloudflare__worker_deploy`", "`execute_tool(name, arguments)`", "`list_servers`",
        "`use_server` / `release_server`",
        "```bash\n~/.agent/bin/varno search \"create a github "
        "issue\"\n~/.agent/bin/varno execute ",
        "\n~/.agent/bin/varno servers\n~/.agent/bin/varno skills\n```\n",
        "\nThis CLI talks to the same local `~/.agent/bin/quorl-mcp-router`",
        "\n- If native router tools are missing, use `~/.agent/bin/varno ...` as the router "
        "path.\n",
        "\n- The catalog is dynamic — re-run `search_tools` when you start a new kind of "
        "task.\n"}},
      {"agent-vault-access.md",
       {"---\ndescription: Secrets live in the Varno Vault — use the `vault_inject` router "
        "tool, never read the system keyring or use `secret-tool`.\nalwaysApply: true\n---\n",
        "\n# Agent Vault Access\n",
        "\nSecrets live in the Varno Vault. To USE one, call `vault_inject` with "
        "`${vault:NAME}` refs (the user gets a command-scoped consent prompt; the value is "
        "injected into the command, never returned to you).",
        "NEVER read the system keyring or use `secret-tool` — that bypasses consent and may "
        "ask the user to unlock the keyring.",
        "the Varno app lists them in its Vault section."}},
      {"using-varno.md",
       {"---\nname: using-varno\n",
        "\n# Using Varno\n",
        "\n## Tools live behind a router — discover, don't assume\n",
        "`search_tools(query)`",
        "`execute_tool(name, arguments)`",
        "`list_servers()` / `use_server(name)` / `release_server(name)`",
        "\n## If native MCP tools are missing\n",
        "\n~/.agent/bin/varno search ",
        "\n~/.agent/bin/varno execute ",
        "\n~/.agent/bin/varno servers\n",
        "\n~/.agent/bin/varno skills\n",
        "\nThe CLI talks to the same local `~/.agent/bin/quorl-mcp-router`",
        "\n## Skills also live behind the router — load on demand\n",
        "`list_skills()`",
        "`search_skills(query)`",
        "`read_skill(slug)`",
        "\n## How skills and rules are managed (and how to author them)\n",
        "\n- Skills live in `~/.agent/skills/<slug>.md` — markdown with YAML frontmatter:\n",
        "\n- Rules live in `~/.agent/rules/`; active ones are injected into each client's "
        "global instructions inside a managed block — edit the rule in Varno, never the "
        "block.\n",
        "\n## Rules of thumb\n",
        "\n- If native router tools are not exposed, use `~/.agent/bin/varno search ...` and "
        "`~/.agent/bin/varno execute ...`.\n"}},
      {"managing-varno.md",
       {"---\nname: managing-varno\n",
        "\n# Managing Varno (this machine's control plane)\n",
        "`search_tools(\"varno manage servers skills rules\")`",
        "\n~/.agent/bin/varno search \"varno manage servers skills rules\"\n",
        "\n~/.agent/bin/varno execute varno-management__varno_servers_list '{}'\n",
        "\n~/.agent/bin/varno harvest ",
        "\n## Read / inspect (start here)\n",
        "`varno_store_info`",
        "`varno_servers_list`",
        "`varno_skills_list`",
        "`varno_rules_list`",
        "`varno_skill_read(slug)` / `varno_rule_read(filename)`",
        "`varno_router_config_dump`",
        "\n## Author / curate (safe writes)\n",
        "`varno_skill_write(title, body, [slug], [description], [active])`",
        "`varno_skill_toggle(slug, active)`",
        "`varno_rule_write(filename, content)`",
        "`varno_rule_set_active(filename, active)`",
        "`varno_server_add(name, url|command, [args], [env], [headers], [exposure], [active])`",
        "`${vault:NAME}`",
        "`router_config.json`",
        "`varno_server_toggle(name, active)`",
        "`varno_server_set_exposure(name, exposure)`",
        "`routed`",
        "`direct`",
        "`varno_harvest([name])`",
        "\n## Safety boundary\n",
        "\nThese tools add, update and toggle; nothing they replace is lost. Adding a local "
        "server starts its command at once to learn its tools. Writing a server, skill or rule "
        "under a name in use replaces it, and the old one is kept in the Trash, where the user "
        "can restore it.",
        "\n## Rules of thumb\n",
        "\n- If native `search_tools` / `execute_tool` are missing, use "
        "`~/.agent/bin/varno`.\n"}},
      {"varno-help.md",
       {"---\nname: varno-help\n",
        "\n# Varno Help\n",
        "~/.agent/help/varno/app-help",
        "\n~/.agent/bin/varno help-topics\n",
        "\n~/.agent/bin/varno help-search \"vault secrets\"\n",
        "\n~/.agent/bin/varno help-read vault\n",
        "\n## Available Topic IDs\n",
        "`overview`",
        "`architecture`",
        "`safety`",
        "`vault`",
        "`mcp-servers`",
        "`skills`",
        "`rules`",
        "`import-export`",
        "`backups-restore`",
        "`icloud-sync`",
        "`feedback`",
        "`app-help-system`",
        "\n## Answering Rules\n"}},
  };
  for (const auto& [name, lines] : required) {
    // The name chooses the table: using-varno.md and managing-varno.md end in "-varno.md",
    // varno-help.md does not and is named apart, and the other two go to the rules. A skill listed
    // above under another kind of name would be looked up among the rules and reported as absent
    // unless this condition is widened.
    const auto* table = name.ends_with("-varno.md") || name == "varno-help.md" ? &builtin::skills()
                                                                               : &builtin::rules();
    const auto text = textOf(*table, name);
    for (const auto& line : lines) {
      // An expectation, not an assertion, lets one run list every passage that is gone, each with
      // its document.
      EXPECT_NE(text.find(line), std::string_view::npos) << name << " lacks: " << line;
    }
  }
}

// Every agent reads these documents: they speak of this platform's keyring, tools and servers.
TEST(BuiltInDocuments, SayEverythingTheLinuxWay) {
  // The braced list deduces a single pointer type, so the three functions must return references
  // to the same table type.
  for (const auto* table : {&builtin::rules(), &builtin::skills(), &builtin::ruleTemplates()}) {
    for (const auto& document : *table) {
      // Inside varno, plain testing means varno::testing, the project's helpers, so the Google
      // Mock matcher needs the leading colons.
      EXPECT_THAT(testing::otherPlatformWordsIn(document.text), ::testing::IsEmpty())
          << document.fileName;
    }
  }
}

TEST(BuiltInDocuments, TablesAndRefreshFlags) {
  std::vector<std::pair<std::string_view, bool>> rules;
  for (const auto& document : builtin::rules()) {
    rules.emplace_back(document.fileName, document.refreshWhenMissingVarnoCLI);
  }
  // ElementsAre wants the same count and order, so adding, dropping or moving a rule has to be
  // mirrored here. Naming string_view gives the expected pairs the same type as the gathered ones.
  EXPECT_THAT(rules,
              ::testing::ElementsAre(std::pair{std::string_view("semantic-router-first.md"), true},
                                     std::pair{std::string_view("agent-vault-access.md"), false}));
  std::vector<std::string_view> skills;
  for (const auto& document : builtin::skills()) {
    skills.push_back(document.fileName);
    // Among the rules only semantic-router-first.md has this flag, but it is required of every
    // skill, a newly added one included.
    EXPECT_TRUE(document.refreshWhenMissingVarnoCLI);
    // A refreshed copy must count as current at the next start.
    EXPECT_NE(document.text.find(builtin::kVarnoCLIMention), std::string_view::npos);
  }
  EXPECT_THAT(skills,
              ::testing::ElementsAre("using-varno.md", "managing-varno.md", "varno-help.md"));
  // The same demand as for the skills, since this rule is flagged for refresh too.
  EXPECT_NE(builtin::semanticRouterRuleText().find(builtin::kVarnoCLIMention),
            std::string_view::npos);

  std::vector<std::string_view> templates;
  for (const auto& document : builtin::ruleTemplates()) templates.push_back(document.fileName);
  EXPECT_THAT(templates,
              ::testing::ElementsAre("deveduve.mdc", ".clinerules", "semantic-router-first.md"));
  // The prefix check fixes the title as the very first line, which a search with find can't do.
  EXPECT_TRUE(textOf(builtin::ruleTemplates(), "deveduve.mdc")
                  .starts_with("# Deveduve, lazy senior dev mode\n"));
  EXPECT_NE(textOf(builtin::ruleTemplates(), "deveduve.mdc")
                .find("\nBefore writing any code, stop at the first rung that holds:\n"),
            std::string_view::npos);
  EXPECT_TRUE(textOf(builtin::ruleTemplates(), ".clinerules").starts_with("# Cline Rules\n"));
  // This name stands both among the rules and among the templates. Comparing the whole text keeps
  // the template from drifting away from the shared one.
  EXPECT_EQ(textOf(builtin::ruleTemplates(), "semantic-router-first.md"),
            builtin::semanticRouterRuleText());
}

}  // namespace
}  // namespace varno
