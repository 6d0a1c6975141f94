/*
 * Builds the table of tools the router itself offers, each with a name, a description and a JSON
 * input schema, and tells whether a name belongs to that table. Each row passes literals through
 * schema and tool, and buildTable collects the rows in order. routerTools keeps the one finished
 * copy, which isRouterTool scans, so a listing and a name check cannot disagree. Nothing here runs
 * a tool; the rows only describe what a caller may send.
 */
#include "QuorlMCPRouterExecutable/RouterToolTable.hpp"

#include <algorithm>
#include <string>
#include <utility>

namespace varno {
namespace {

// One parameter of a tool's schema. It holds bare pointers and owns no text, so the strings must
// outlive the schema call; the rows pass string literals, which last for the whole program.
struct Property {
  const char* name;
  const char* type;
  const char* description;
};

// {"type": "object", "properties": {…}, "required": […]}; no "required" member when nothing is
// required.
AnyCodable schema(std::initializer_list<Property> properties,
                  std::initializer_list<const char*> required) {
  // Starting from an explicit empty object means a tool without parameters still gets a
  // "properties" member, as {}.
  AnyCodable members = AnyCodable::object();
  for (const Property& property : properties) {
    // The row {"limit", "number", "Maximum…"} becomes "limit": {"type": "number", "description":
    // "Maximum…"}.
    members[property.name] = {{"type", property.type}, {"description", property.description}};
  }
  AnyCodable result = {{"type", "object"}, {"properties", std::move(members)}};
  // For search_tools the list holds only "query", giving "required": ["query"] and leaving "limit"
  // optional. Names are not compared with the properties, so a misspelt one would demand an
  // argument the schema never describes.
  if (required.size() > 0) {
    AnyCodable names = AnyCodable::array();
    for (const char* name : required) names.push_back(name);
    result["required"] = std::move(names);
  }
  return result;
}

// Takes the schema by value and moves it on, so the temporary built in a table row is handed over
// rather than duplicated.
ClientTool tool(const char* name, const char* description, AnyCodable inputSchema) {
  return ClientTool{name, std::string(description), std::move(inputSchema)};
}

// The order of the push_back calls is the order callers see. A name added here also makes
// isRouterTool answer true for it. Adjacent literals are joined with nothing between them, so each
// piece of a description must carry its own space at the break.
std::vector<ClientTool> buildTable() {
  std::vector<ClientTool> table;
  // The default of 5 stands only in the description text, not as a schema member, so it must be
  // kept in step with the code that reads the argument.
  table.push_back(tool(
      "search_tools",
      "Search the catalog of available child tools by natural-language intent. Served entirely "
      "from cache \u2014 no child servers spawn. Returns matched tool names, descriptions, and "
      "parameter schemas. Use this first, then execute_tool to run one.",
      schema({{"query", "string",
               "The action you want to perform (e.g. 'render in blender', 'list cloudflare "
               "workers')."},
              {"limit", "number", "Maximum number of tools to return (default 5)."}},
             {"query"})));
  // "arguments" is a bare object with no properties of its own, because its shape depends on the
  // child tool named in the same call.
  table.push_back(tool(
      "execute_tool",
      "Execute a child tool by its prefixed name '<server>__<tool>' (found via search_tools). "
      "The router lazily spawns the owning child server on demand and keeps it warm. Provide the "
      "arguments object matching the tool's schema. A local server an agent added or changed "
      "starts only once the user has switched it on or edited it in Varno.",
      schema({{"name", "string", "Prefixed tool name, e.g. 'blender__execute_blender_code'."},
              {"arguments", "object", "Argument object matching the tool's parameter schema."}},
             {"name", "arguments"})));
  // With both lists empty the schema comes out as {"type": "object", "properties": {}}.
  table.push_back(
      tool("list_servers",
           "List the child MCP servers this router can reach (name, one-line description, whether "
           "active in this session, whether currently warm, and cached tool count). No full tool "
           "schemas \u2014 keep the surface flat.",
           schema({}, {})));
  table.push_back(tool(
      "use_server",
      "Explicitly pull a child server's toolset into this session: marks it active and warms it "
      "now. If it has no cached schema, the router harvests it on the fly so its tools become "
      "searchable. Returns the server's tool names. A local server an agent added or changed "
      "starts only once the user has switched it on or edited it in Varno.",
      schema({{"name", "string", "Server name to activate."}}, {"name"})));
  table.push_back(tool(
      "release_server",
      "Drop a child server from this session: removes it from the active set (this process only "
      "- the shared config is untouched) and reaps its warm child. Its tools stop appearing in "
      "search and can't be executed until use_server re-adds it.",
      schema({{"name", "string", "Server name to release."}}, {"name"})));
  table.push_back(tool("list_skills",
                       "List the skills available through Varno (name + one-line description). "
                       "Use read_skill to load a skill's full instructions.",
                       schema({}, {})));
  // The slug is required here to match readSkillTool, which answers a call without one with an
  // invalid-params failure.
  table.push_back(
      tool("read_skill",
           "Load the full instructions for a skill by slug (from list_skills/search_skills). Call "
           "this when a task matches a skill before proceeding.",
           schema({{"slug", "string", "Skill slug, e.g. 'semantic-router-usage'."}}, {"slug"})));
  table.push_back(
      tool("search_skills",
           "Find skills matching a natural-language intent; returns slugs to load with read_skill.",
           schema({{"query", "string",
                    "The task or intent to match skills against (e.g. 'how do I add an mcp "
                    "server')."},
                   {"limit", "number", "Maximum number of skills to return (default 5)."}},
                  {"query"})));
  table.push_back(tool("list_rules",
                       "List the active system rules in effect through Varno (filename + scope). "
                       "Use read_rules to load their full text.",
                       schema({}, {})));
  // "filename" is left out of the required list because its absence has a meaning: readRulesTool
  // then joins the active rules, and treats an empty filename the same way.
  table.push_back(tool(
      "read_rules",
      "Load system rules to follow. With no argument, returns the full text of every ACTIVE "
      "rule (the effective ruleset). Pass a filename to read one specific rule.",
      schema({{"filename", "string",
               "Optional. A specific rule filename from list_rules; omit to get all active rules "
               "combined."}},
             {})));
  // Only "command" is required, although the vault reference may stand in "env_vars" alone. The
  // ${vault:NAME} text is plain characters to C++ and reaches the agent unchanged.
  table.push_back(tool(
      "vault_inject",
      "Run a command that USES a secret from the Varno Vault without ever exposing the secret to "
      "you. Put `${vault:NAME}` references in `command` and/or `env_vars`; the router resolves "
      "them through the Vault broker, which shows the user the exact command and asks for "
      "command-scoped consent. It runs ONLY a command that uses the Vault: a `command` whose "
      "text and `env_vars` hold no `${vault:NAME}` reference is refused and nothing runs \u2014 "
      "run other commands in your own shell. A reference in `command` gets its value wherever "
      "it stands: unquoted, in double or single quotes, in $'\u2026' or in a here-document, "
      "quoted (<<'EOF') or not, e.g. curl -H 'Authorization: Bearer ${vault:API_TOKEN}'. One the "
      "shell cannot be given a value at \u2014 inside backquotes (write $(\u2026)), after a "
      "backslash, in a here-document's delimiter, inside $(\u2026) within a here-document, or "
      "in quotes that do not close \u2014 is refused before anything is asked, with how to "
      "write it. The resolved command runs via /bin/zsh -c; "
      "stdout/stderr are "
      "returned with every secret value redacted to [REDACTED], also percent-encoded, "
      "JSON-escaped or in one-line base64. A value the command transforms otherwise (`base64` "
      "wrapping lines, `fold`, `rev`, `xxd`, a part of it, a secret of fewer than six "
      "characters in the `Basic` header `curl -v -u` prints) cannot be recognised and comes "
      "back as written: never transform a secret in the command. NEVER use `secret-tool` or "
      "read the system keyring to get a secret \u2014 that bypasses consent.",
      schema({{"command", "string",
               "Shell command to run (via /bin/zsh -c). It, or a value of env_vars, must hold a "
               "${vault:NAME} reference, resolved before execution. This exact string is shown "
               "to the user for consent."},
              {"env_vars", "object",
               "Optional environment variables merged into the command's process environment. "
               "Values may contain ${vault:NAME} references (the usual way to pass a secret, "
               "e.g. {\"CLOUDFLARE_API_TOKEN\": \"${vault:CF_TOKEN}\"})."},
              {"cwd", "string", "Optional working directory to run the command in."}},
             {"command"})));
  return table;
}

}  // namespace

// The static is built on the first call, and the language makes that safe when several threads
// arrive together. The table is const afterwards, so references to its entries stay valid until
// the program exits.
const std::vector<ClientTool>& routerTools() {
  static const std::vector<ClientTool> table = buildTable();
  return table;
}

// A linear scan over the shared table. "execute_tool" gives true, while a child's prefixed name
// such as "blender__execute_blender_code" or an empty name gives false.
bool isRouterTool(std::string_view name) {
  const auto& table = routerTools();
  return std::any_of(table.begin(), table.end(),
                     [&](const ClientTool& entry) { return entry.name == name; });
}

}  // namespace varno
