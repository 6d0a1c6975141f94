/*
 * Holds the one table that decides which tools exist, which builds expose them and which handler
 * runs them. The table is built from short property lists that a helper turns into JSON input
 * schemas. Listing and lookup both read that table and apply the same tier test, so a tool that a
 * build does not list cannot be found by name in it either. Listing works on copies, because one
 * description is shortened for builds without the removal tool.
 */
#include "VarnoMCPCore/ToolTable.hpp"

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace varno {
namespace {

// One property of an input schema.
struct Property {
  // The key under "properties"; the handler has to read the argument under the same spelling.
  std::string name;
  // A JSON Schema type name; "array" also makes the helper below add an "items" schema.
  std::string type;
  // Left out of the schema when absent. The default lets a row give just a name and a type.
  std::optional<std::string> description = std::nullopt;
  // The accepted texts, written as "enum"; an empty list means no such limit is stated.
  std::vector<std::string> enumValues = {};
};

// Builds the listed form of a tool. For example, props {{"slug", "string"}} with required {"slug"}
// gives {"type": "object", "properties": {"slug": {"type": "string"}}, "required": ["slug"]}. The
// schema only informs the client: handleCall hands the arguments to the handler without comparing
// them with it, so a changed schema needs a matching change in the handler.
ClientTool tool(std::string name, std::string description, std::initializer_list<Property> props,
                std::initializer_list<const char*> required = {}) {
  // Made an object explicitly, so that a tool without arguments lists "properties" as {} and not
  // as null.
  AnyCodable properties = AnyCodable::object();
  for (const Property& prop : props) {
    AnyCodable schema = {{"type", prop.type}};
    if (prop.description) schema["description"] = *prop.description;
    // Array elements are declared as strings for every array property, so a list of another
    // element type would need a new field in Property.
    if (prop.type == "array") schema["items"] = {{"type", "string"}};
    if (!prop.enumValues.empty()) schema["enum"] = prop.enumValues;
    properties[prop.name] = std::move(schema);
  }
  AnyCodable inputSchema = {{"type", "object"}, {"properties", std::move(properties)}};
  // A tool with no mandatory argument gets no "required" member at all, rather than an empty list.
  if (required.size() > 0) {
    AnyCodable list = AnyCodable::array();
    // These keys must be spelled as in props; nothing here compares the two lists.
    for (const char* key : required) list.push_back(key);
    inputSchema["required"] = std::move(list);
  }
  return ClientTool{std::move(name), std::move(description), std::move(inputSchema)};
}

// How the add tool's description names removal; only the developer build has the tool.
constexpr std::string_view kServerRemoveMention = " / varno_server_remove";

// The order of the push_back calls is the order in which clients see the tools. A new row needs a
// unique name, since lookup returns the first match, and a tier set that fits what its handler
// does. As it stands, the developer tier gets all seventeen rows and the management tier fifteen.
std::vector<ToolSpec> buildToolSpecs() {
  const std::unordered_set<MCPTier> allTiers = {MCPTier::developer, MCPTier::management};
  const std::unordered_set<MCPTier> developerOnly = {MCPTier::developer};
  // Shared by the two tools that take an exposure, so both offer the same choices.
  const std::vector<std::string> exposureModes = {"routed", "direct"};

  std::vector<ToolSpec> specs;
  specs.push_back({tool("varno_servers_list",
                        "List MCP servers in the Varno store with their active state and exposure "
                        "(routed/direct).",
                        {}),
                   allTiers, serversListTool});
  // Only "name" is required here, because either 'url' or 'command' may describe the server; that
  // the two exclude each other is said in the descriptions, not in the schema. The removal mention
  // is joined in from the constant that tools() searches for, so the text to cut cannot drift from
  // the text written.
  specs.push_back(
      {tool("varno_server_add",
            "Register an MCP server in the Varno store and harvest its tools. Provide 'url' for "
            "a remote (hosted, Streamable-HTTP) server, or 'command' (+ optional "
            "'args'/'env'/'cwd') for a local stdio server. 'env'/'headers' values may use "
            "${vault:NAME} to inject a Vault "
            "secret at connect. New servers default to 'routed' exposure (reachable via "
            "search_tools/execute_tool). SAFETY: a remote 'url' whose host is NOT on the "
            "user-maintained trusted-domain allowlist (~/.agent/trusted_mcp_domains.json) is "
            "registered INACTIVE and is not auto-harvested \u2014 so adding it never connects to "
            "an unvetted endpoint; the user (or you, with their confirmation) enables it via "
            "varno_server_toggle, or adds the domain to the allowlist. Trusted hosts are "
            "activated and harvested immediately. A local 'command' is registered but NOT "
            "started: no command an agent adds or changes runs (not to harvest it, not through "
            "the router) until the user has made it theirs in Varno (switching it on there, which "
            "shows its command). A name "
            "already in use is REPLACED; the old entry is kept in the Trash, where the user can "
            "restore it (the same entry again changes nothing). "
            "Undo an add with varno_server_toggle off" +
                std::string(kServerRemoveMention) + ".",
            {
                {"name", "string",
                 "Unique server name (the key in router_config); it cannot hold \"__\", which "
                 "separates a server's name from its tools' names."},
                {"url", "string",
                 "Remote endpoint URL (Streamable HTTP). Mutually exclusive with 'command'."},
                {"command", "string",
                 "Executable for a local stdio server. Mutually exclusive with 'url'."},
                {"args", "array", "Arguments passed to 'command'."},
                {"env", "object", "Environment for a local server; values may use ${vault:NAME}."},
                {"cwd", "string",
                 "Folder a local server runs in: an absolute path, ~/\u2026, or \".\" for the "
                 "folder the agent's router was started in. Defaults to the router's choice."},
                {"headers", "object",
                 "Auth/config headers for a remote server; values may use ${vault:NAME}."},
                {"exposure", "string", "Defaults to 'routed'.", exposureModes},
                {"active", "boolean", "Defaults to true; pass false to register it disabled."},
            },
            {"name"}),
       allTiers, serverAddTool});
  // Both arguments are required: the call sets a stated value and does not flip the current one.
  specs.push_back({tool("varno_server_toggle", "Enable or disable an MCP server.",
                        {{"name", "string"}, {"active", "boolean"}}, {"name", "active"}),
                   allTiers, serverToggleTool});
  specs.push_back(
      {tool("varno_server_set_exposure",
            "Set a server's exposure: 'routed' (behind search/execute) or 'direct' (tools surfaced "
            "directly).",
            {{"name", "string"}, {"exposure", "string", std::nullopt, exposureModes}},
            {"name", "exposure"}),
       allTiers, serverSetExposureTool});
  // One of the two developer-only rows. Widening its tier set also brings the mention of it back
  // into the add tool's description, because tools() asks the table and not the tier's name.
  specs.push_back(
      {tool("varno_server_remove",
            "Remove a server from the Varno store; its entry is kept in the Trash, where the user "
            "can restore it.",
            {{"name", "string"}}, {"name"}),
       developerOnly, serverRemoveTool});
  // No required list, because leaving out the name is how a caller asks for all servers.
  specs.push_back(
      {tool("varno_harvest",
            "Re-harvest tool schemas for one server (by name) or all servers (omit name).",
            {{"name", "string"}}),
       allTiers, harvestTool});
  specs.push_back(
      {tool("varno_skills_list", "List skills in the Varno store (slug, active, title).", {}),
       allTiers, skillsListTool});
  specs.push_back({tool("varno_skill_read", "Read a skill's full markdown body by slug.",
                        {{"slug", "string"}}, {"slug"}),
                   allTiers, skillReadTool});
  // The slug is optional since it can be derived from the title, whereas title and body must be
  // given on updates as well.
  specs.push_back(
      {tool("varno_skill_write",
            "Create or update a skill. Omit slug to derive one from the title; returns the slug. "
            "A replaced skill is kept in the Trash; a rewrite keeps the skill's active state "
            "unless 'active' is given.",
            {{"slug", "string"},
             {"title", "string"},
             {"description", "string"},
             {"tags", "array"},
             {"body", "string"},
             {"active", "boolean"}},
            {"title", "body"}),
       allTiers, skillWriteTool});
  specs.push_back({tool("varno_skill_toggle", "Activate or deactivate a skill by slug.",
                        {{"slug", "string"}, {"active", "boolean"}}, {"slug", "active"}),
                   allTiers, skillToggleTool});
  // The other developer-only row; no other description in the table mentions it, so nothing needs
  // to be cut for the management tier.
  specs.push_back({tool("varno_skill_delete", "DESTRUCTIVE: delete a skill by slug.",
                        {{"slug", "string"}}, {"slug"}),
                   developerOnly, skillDeleteTool});
  specs.push_back(
      {tool("varno_rules_list", "List rules in the Varno store (filename, active, global).", {}),
       allTiers, rulesListTool});
  specs.push_back({tool("varno_rule_read", "Read a rule's full markdown by filename.",
                        {{"filename", "string"}}, {"filename"}),
                   allTiers, ruleReadTool});
  specs.push_back(
      {tool("varno_rule_write",
            "Create or overwrite a rule file (e.g. 'my-rule.md', ending in .md or .mdc) with the "
            "given content; a replaced rule is kept in the Trash.",
            {{"filename", "string"}, {"content", "string"}}, {"filename", "content"}),
       allTiers, ruleWriteTool});
  specs.push_back({tool("varno_rule_set_active", "Activate or deactivate a rule by filename.",
                        {{"filename", "string"}, {"active", "boolean"}}, {"filename", "active"}),
                   allTiers, ruleSetActiveTool});
  specs.push_back({tool("varno_router_config_dump",
                        "Dump the raw router_config.json (servers/namespaces) as JSON.", {}),
                   allTiers, routerConfigDumpTool});
  specs.push_back({tool("varno_store_info",
                        "Report the Varno store root path and counts (servers/skills/rules).", {}),
                   allTiers, storeInfoTool});
  return specs;
}

}  // namespace

const std::vector<ToolSpec>& toolSpecs() {
  // C++ runs this initialization once even when threads arrive together. The vector is const and
  // lives until the program ends, so the row pointers that exposedTool gives out stay valid.
  static const std::vector<ToolSpec> specs = buildToolSpecs();
  return specs;
}

std::vector<ClientTool> tools(MCPTier tier) {
  std::vector<ClientTool> result;
  for (const ToolSpec& spec : toolSpecs()) {
    if (!spec.tiers.contains(tier)) continue;
    // A copy, so the edit below leaves the shared table as it was for other tiers.
    result.push_back(spec.tool);
    // A description names only tools the caller's build lists.
    std::optional<std::string>& description = result.back().description;
    if (description && !exposedTool("varno_server_remove", tier)) {
      // The mention stands between "varno_server_toggle off" and the final period, so cutting it
      // leaves "Undo an add with varno_server_toggle off." Descriptions without it pass unchanged.
      if (const auto at = description->find(kServerRemoveMention); at != std::string::npos) {
        description->erase(at, kServerRemoveMention.size());
      }
    }
  }
  return result;
}

// An unknown name and a name the tier does not expose give the same null pointer, so handleCall
// answers both with the same error.
const ToolSpec* exposedTool(std::string_view name, MCPTier tier) {
  for (const ToolSpec& spec : toolSpecs()) {
    if (spec.tool.name == name && spec.tiers.contains(tier)) return &spec;
  }
  return nullptr;
}

}  // namespace varno
