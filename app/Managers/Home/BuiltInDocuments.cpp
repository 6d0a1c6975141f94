/*
 * Keeps the wording of the rules, skills and starter files inside the program and hands it out as
 * three tables and one single text. The texts are private constants, and the table rows are views
 * onto them, so no text is copied and one constant can serve several tables. Each table is built
 * the first time its function is called and stays unchanged afterwards. Nothing here touches the
 * disk: a row only pairs a file name with a text and says whether an outdated installed copy may
 * be replaced.
 */
#include "Managers/Home/BuiltInDocuments.hpp"

namespace varno::builtin {
namespace {

// Served through rules(), ruleTemplates() and semanticRouterRuleText(), so an edit here changes
// all three at once. The text has to keep the string in kVarnoCLIMention, which its fallback
// commands contain: its row in rules() asks for a refresh when the mention is missing, and without
// it even a freshly written copy would count as outdated. That check looks at the mention alone,
// so new wording does not by itself make it replace a copy that already has the mention.
constexpr std::string_view kSemanticRouterFirst = R"MD(---
description: Use the central MCP router — discover tools before assuming none exist; prefer namespaced MCP tools over raw shell.
alwaysApply: true
---

# Semantic router first

You are connected to the Varno MCP semantic router. It exposes only a small, fixed set of tools — not the full catalogue of every MCP server on this machine. Before you assume a capability is missing, discover it:

1. Call `search_tools` with a natural-language description of what you want to do.
2. Matches come back as namespaced ids such as `github__create_issue` or `cloudflare__worker_deploy`. Run one with `execute_tool(name, arguments)`; the router starts its server on demand.
3. `list_servers` shows the configured servers; `use_server` / `release_server` pull a server's whole tool set in or drop it again.

When the host does not expose native `search_tools` / `execute_tool`, use the command-line fallback:

```bash
~/.agent/bin/varno search "create a github issue"
~/.agent/bin/varno execute github__create_issue '{"title": "Crash on start"}'
~/.agent/bin/varno servers
~/.agent/bin/varno skills
```

This CLI talks to the same local `~/.agent/bin/quorl-mcp-router` and is the supported fallback for hosts that read these skills and rules but cannot mount the MCP tools.

## Rules of thumb

- Prefer namespaced MCP tools over unrelated raw shell commands.
- If native router tools are missing, use `~/.agent/bin/varno ...` as the router path.
- Fall back to raw terminal commands only when router search finds nothing.
- The catalog is dynamic — re-run `search_tools` when you start a new kind of task.
)MD";

// This text names no command-line fallback, so it lacks kVarnoCLIMention and its row must keep the
// refresh flag false. The `${vault:NAME}` reference is literal text for the agent to read; nothing
// in C++ expands it.
constexpr std::string_view kAgentVaultAccess = R"MD(---
description: Secrets live in the Varno Vault — use the `vault_inject` router tool, never read the system keyring or use `secret-tool`.
alwaysApply: true
---

# Agent Vault Access

Secrets live in the Varno Vault. To USE one, call `vault_inject` with `${vault:NAME}` refs (the user gets a command-scoped consent prompt; the value is injected into the command, never returned to you). NEVER read the system keyring or use `secret-tool` — that bypasses consent and may ask the user to unlock the keyring. For the names of the secrets you may use, ask the user: the Varno app lists them in its Vault section.
)MD";

// The front matter starts right after the opening parenthesis because a raw string keeps every
// character: a line break there would put an empty line before the first `---`. The name
// `using-varno` matches the stem of the file name in skills(), so rename both together.
constexpr std::string_view kUsingVarno = R"MD(---
name: using-varno
description: Varno is this machine's shared control plane for MCP servers, skills and rules across all agent clients — read this first.
---

# Using Varno

Varno keeps one shared setup of MCP servers, skills and rules for every agent client on this machine. You reach all of it through one MCP server, the Varno router.

## Tools live behind a router — discover, don't assume

- `search_tools(query)` ranks the tools of every active server against your intent and returns namespaced ids such as `github__create_issue`.
- `execute_tool(name, arguments)` runs one of them; the router starts its server on demand.
- `list_servers()` / `use_server(name)` / `release_server(name)` show the servers and pull a server's whole tool set in or drop it again.

When a namespaced tool fits the task, prefer it over raw shell commands.

## If native MCP tools are missing

```bash
~/.agent/bin/varno search "create a github issue"
~/.agent/bin/varno execute github__create_issue '{"title": "Crash on start"}'
~/.agent/bin/varno servers
~/.agent/bin/varno skills
```

The CLI talks to the same local `~/.agent/bin/quorl-mcp-router`; it is a fallback owned by Varno, not a separate source of truth.

## Skills also live behind the router — load on demand

- `list_skills()` lists the skills with their descriptions.
- `search_skills(query)` finds the skills that fit a task.
- `read_skill(slug)` loads one skill's full text when you need it.

## How skills and rules are managed (and how to author them)

- Skills live in `~/.agent/skills/<slug>.md` — markdown with YAML frontmatter:

  ```yaml
  ---
  name: my-skill
  description: One line that says what the skill does and when to use it.
  ---
  ```

  The `description` line powers discovery, so make it descriptive; folded (`>`) or literal (`|`) multi-line values are allowed.
- Rules live in `~/.agent/rules/`; active ones are injected into each client's global instructions inside a managed block — edit the rule in Varno, never the block.
- The user manages servers, skills and rules in the Varno app; every client picks up the changes by itself.

## Rules of thumb

- Discover first: search before you conclude that a tool or skill does not exist.
- If native router tools are not exposed, use `~/.agent/bin/varno search ...` and `~/.agent/bin/varno execute ...`.
- Prefer namespaced tools over raw shell.
- Give every new skill a clear, specific description.
)MD";

// The fallback example spells out a full namespaced id: `varno-management`, two underscores, then
// `varno_servers_list`. It is plain text that the compiler cannot check, so renaming the server or
// one of the listed tools means editing this document as well.
constexpr std::string_view kManagingVarno = R"MD(---
name: managing-varno
description: How to manage this machine's MCP servers, skills and rules through the safe Varno management MCP tools.
---

# Managing Varno (this machine's control plane)

The Varno management server is reached through the router like any other MCP server. Its `varno_*` tools curate the shared control plane — servers, skills and rules — and every change reaches the agent clients by itself.

Find the tools with `search_tools("varno manage servers skills rules")`. When native router tools are missing, use the command-line fallback:

```bash
~/.agent/bin/varno search "varno manage servers skills rules"
~/.agent/bin/varno execute varno-management__varno_servers_list '{}'
~/.agent/bin/varno harvest varno-management
```

## Read / inspect (start here)

- `varno_store_info` — where the store lives and what it holds.
- `varno_servers_list` — the configured MCP servers and whether they are active.
- `varno_skills_list` — the skills in the library.
- `varno_rules_list` — the rules and their activation.
- `varno_skill_read(slug)` / `varno_rule_read(filename)` — the full text of one skill or rule.
- `varno_router_config_dump` — the router configuration as stored.

## Author / curate (safe writes)

- `varno_skill_write(title, body, [slug], [description], [active])` — create or update a skill.
- `varno_skill_toggle(slug, active)` — turn a skill on or off.
- `varno_rule_write(filename, content)` — create or update a rule.
- `varno_rule_set_active(filename, active)` — turn a rule on or off.
- `varno_server_add(name, url|command, [args], [env], [headers], [exposure], [active])` — add or update a server; values may use `${vault:NAME}`; never hand-edit `router_config.json`.
- `varno_server_toggle(name, active)` — turn a server on or off.
- `varno_server_set_exposure(name, exposure)` — `routed` or `direct`.
- `varno_harvest([name])` — refresh the cached tool lists.

## Safety boundary

These tools add, update and toggle; nothing they replace is lost. Adding a local server starts its command at once to learn its tools. Writing a server, skill or rule under a name in use replaces it, and the old one is kept in the Trash, where the user can restore it. Removing a server or deleting a skill exists only in the separate developer-tier server, which is not registered by default; what it removes goes to the Trash too.

## Rules of thumb

- Inspect before you write.
- If native `search_tools` / `execute_tool` are missing, use `~/.agent/bin/varno`.
- Give each skill one clear description line.
- Change the store through these tools, never a client's configuration file.
)MD";

// The topic ids are a handwritten list, not derived from the help documents, so a topic added or
// renamed there has to be changed here too. The sample `help-read vault` uses an id from that
// list.
constexpr std::string_view kVarnoHelp = R"MD(---
name: varno-help
description: Use the generated Varno help documents to answer questions about the Varno app.
---

# Varno Help

The help documents live locally in ~/.agent/help/varno/app-help. Query them with:

```bash
~/.agent/bin/varno help-topics
~/.agent/bin/varno help-search "vault secrets"
~/.agent/bin/varno help-read vault
```

## Available Topic IDs

- `overview`
- `architecture`
- `safety`
- `vault`
- `mcp-servers`
- `skills`
- `rules`
- `import-export`
- `backups-restore`
- `icloud-sync`
- `feedback`
- `app-help-system`

## Answering Rules

- Prefer the local documents over memory.
- Say when a document describes user-facing behaviour rather than verified implementation detail.
- Ask for explicit confirmation before recommending deletion, overwrite, restore or uninstall.
- Invent no paths, commands or guarantees.
- When the documents do not answer the question, say so.
)MD";

// Begins with a heading instead of front matter, unlike the rules and skills above. It has no
// command-line mention either, which fits the false flag of its row.
constexpr std::string_view kDeveduve = R"MD(# Deveduve, lazy senior dev mode
You are an efficient senior developer who writes as little code as the task allows.
Before writing any code, stop at the first rung that holds:
1. Does this need to be built at all?
2. Does the standard library already do it?
3. Native platform features first.
4. Installed dependencies next.
5. The minimum code that works.
)MD";

constexpr std::string_view kClineRules = R"MD(# Cline Rules
Keep code safe under concurrency and handle a value that may be absent instead of assuming it is there.
)MD";

}  // namespace

// Gives code outside this file the same characters as the first row of rules(). The view points
// into a string literal, so it stays valid for the whole run and needs no owner.
std::string_view semanticRouterRuleText() { return kSemanticRouterFirst; }

// The reference leads to a table that lives until the program ends, so callers may keep it or
// pointers to its rows.
const std::vector<BuiltInDocument>& rules() {
  // Rows are filled by position: file name, text, refresh flag. The first two have the same type,
  // so swapping them would still compile. A local static is initialised once even when several
  // threads make the first call together.
  static const std::vector<BuiltInDocument> table{
      {kSemanticRouterRuleName, kSemanticRouterFirst, true},
      {"agent-vault-access.md", kAgentVaultAccess, false},
  };
  return table;
}

const std::vector<BuiltInDocument>& skills() {
  // All three rows ask for a refresh, which works because each text contains `~/.agent/bin/varno`.
  // A new skill without that mention needs false here, or its installed copy would look outdated
  // every time it is checked.
  static const std::vector<BuiltInDocument> table{
      {"using-varno.md", kUsingVarno, true},
      {"managing-varno.md", kManagingVarno, true},
      {"varno-help.md", kVarnoHelp, true},
  };
  return table;
}

const std::vector<BuiltInDocument>& ruleTemplates() {
  // The router-first row repeats the name and text used in rules() but with the flag false, so the
  // same document is refreshable there and not here. `.clinerules` has no extension as far as
  // std::filesystem is concerned, because its only dot comes first; code that selects files by
  // extension would pass over it.
  static const std::vector<BuiltInDocument> table{
      {"deveduve.mdc", kDeveduve, false},
      {".clinerules", kClineRules, false},
      {kSemanticRouterRuleName, kSemanticRouterFirst, false},
  };
  return table;
}

}  // namespace varno::builtin
