/*
 * Fills a store folder with made-up MCP servers that all start one given command, and with cached
 * tool schemas for them. The catalogue comes from fixed word lists: a server's index picks its
 * product and seeds its own generator, from which tool names, descriptions and input schemas are
 * drawn. For each server the config entry is completed first, then its tools are stored with a
 * digest of that entry. The router config holding all the entries is written last.
 */
#include "ProcessBench/BenchStore.hpp"

#include <algorithm>
#include <cctype>
#include <random>
#include <set>
#include <stdexcept>

#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "QuorlMCPStore/Records/AnyCodable.hpp"
#include "QuorlMCPStore/Records/ServerDefinitionDigest.hpp"
#include "QuorlMCPStore/Records/ServerEntry.hpp"
#include "QuorlMCPStore/Records/ServerInfo.hpp"
#include "QuorlMCPStore/Records/ToolDefinition.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"

namespace varno {
namespace {

// Order matters here: a server's index picks its product by position, so moving or inserting a
// word changes generated server names and tool descriptions.
const std::vector<std::string> kProducts{
    "github",    "gitlab",   "jira",    "linear",     "slack",      "notion",    "postgres",
    "mysql",     "stripe",   "s3",      "gcs",        "kubernetes", "docker",    "sentry",
    "datadog",   "grafana",  "gdrive",  "dropbox",    "figma",      "airtable",  "hubspot",
    "zendesk",   "asana",    "trello",  "confluence", "bigquery",   "snowflake", "redis",
    "mongodb",   "elastic",  "vercel",  "netlify",    "cloudflare", "twilio",    "sendgrid",
    "calendar",  "gmail",    "outlook", "teams",      "discord",    "shopify",   "salesforce",
    "pagerduty", "circleci", "jenkins", "terraform",  "vault",      "okta",      "auth0",
    "firebase"};
const std::vector<std::string> kVerbs{
    "list",    "get",       "create",  "update",   "delete",   "search", "fetch",    "run",
    "deploy",  "start",     "stop",    "describe", "export",   "import", "sync",     "merge",
    "comment", "assign",    "archive", "upload",   "download", "send",   "schedule", "query",
    "analyze", "summarize", "restart", "scale",    "rotate",   "invite", "close",    "label"};
// Underscores stay in tool names and become blanks in descriptions, through humanized.
const std::vector<std::string> kNouns{
    "issue",    "pull_request", "repository", "branch",     "commit",   "file",    "folder",
    "bucket",   "object",       "table",      "row",        "record",   "user",    "team",
    "channel",  "message",      "email",      "event",      "invoice",  "payment", "customer",
    "order",    "product",      "pod",        "deployment", "service",  "secret",  "token",
    "function", "worker",       "job",        "pipeline",   "build",    "alert",   "metric",
    "log",      "dashboard",    "page",       "document",   "sheet",    "task",    "project",
    "ticket",   "image",        "webhook",    "contact",    "incident", "release", "cluster",
    "database", "index",        "report",     "workspace",  "member",   "role",    "backup"};
const std::vector<std::string> kQualifiers{"by_id",   "details",  "status",   "history",
                                           "batch",   "comments", "settings", "usage",
                                           "summary", "metadata", "tags",     "versions"};
const std::vector<std::string> kAdjectives{"open",   "recent", "archived", "active",
                                           "failed", "shared", "private",  "scheduled"};
const std::vector<std::string> kPhrases{
    "for the authenticated account", "with optional filters",
    "across all workspaces",         "using pagination",
    "from the selected project",     "within a date range",
    "in the given region",           "and waits for completion"};
const std::vector<std::string> kFields{"id",    "title",  "owner", "state", "limit", "cursor",
                                       "query", "region", "tags",  "since", "until", "labels"};

std::string humanized(std::string text) {
  std::replace(text.begin(), text.end(), '_', ' ');
  return text;
}

std::string capitalized(std::string text) {
  // The cast to unsigned char is needed because toupper is undefined for negative char values
  // other than EOF.
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

// The list must not be empty, since size() - 1 would wrap around. The reference returned points
// into the list itself.
template <typename Generator>
const std::string& pick(const std::vector<std::string>& words, Generator& generator) {
  return words[std::uniform_int_distribution<size_t>(0, words.size() - 1)(generator)];
}

// Past the end of the product list the names start over with a number that keeps them distinct:
// with 50 products, index 0 gives "github", 50 gives "github-2" and 103 gives "linear-3".
std::string serverName(int index) {
  const auto& product = kProducts[static_cast<size_t>(index) % kProducts.size()];
  const int round = index / static_cast<int>(kProducts.size());
  return round == 0 ? product : product + "-" + std::to_string(round + 1);
}

// Draws all words from one generator, so an added or removed draw changes everything that follows
// it for this server. A count of zero gives an empty list.
std::vector<ToolDefinition> toolsFor(const std::string& product, int count, unsigned seed) {
  std::mt19937 generator(seed);
  std::set<std::string> taken;
  std::vector<ToolDefinition> tools;
  while (static_cast<int>(tools.size()) < count) {
    const std::string verb = pick(kVerbs, generator);
    const std::string noun = pick(kNouns, generator);
    std::string name = verb;
    name.append("_").append(noun);
    // Names must be unique within a server. A repeated "list_issue" becomes, say,
    // "list_issue_status"; if that is taken too, the number of tools made so far is added, as in
    // "list_issue_status_7", which differs on each pass.
    if (taken.count(name) != 0) name.append("_").append(pick(kQualifiers, generator));
    if (taken.count(name) != 0) name.append("_").append(std::to_string(tools.size()));
    taken.insert(name);

    AnyCodable properties = AnyCodable::object();
    std::vector<std::string> required;
    const int fieldCount = std::uniform_int_distribution<int>(1, 4)(generator);
    for (int field = 0; field < fieldCount; ++field) {
      // Keys are drawn with repetition, and a repeated key overwrites its property, so a schema
      // may hold fewer properties than fieldCount.
      const std::string& key = pick(kFields, generator);
      properties[key] = {{"type", key == "limit" ? "number" : "string"},
                         {"description", capitalized(humanized(key)) + " of the " +
                                             humanized(noun) + " in " + product}};
      // At least one field is drawn, so exactly one key is required and it is always among the
      // properties.
      if (field == 0) required.push_back(key);
    }
    ToolDefinition tool;
    tool.name = name;
    // Reads, for example, "List recent pull requests in github using pagination."
    tool.description = capitalized(verb) + " " + pick(kAdjectives, generator) + " " +
                       humanized(noun) + "s in " + product + " " + pick(kPhrases, generator) + ".";
    tool.inputSchema =
        AnyCodable{{"type", "object"}, {"properties", properties}, {"required", required}};
    tools.push_back(std::move(tool));
  }
  return tools;
}

}  // namespace

void writeBenchStore(const std::filesystem::path& root, const BenchStoreShape& shape) {
  if (shape.command.empty()) throw std::runtime_error("the store's servers need a command");
  StoreManager store(root);
  store.ensureScaffold();
  AnyCodable servers = AnyCodable::object();
  for (int index = 0; index < shape.servers; ++index) {
    AnyCodable entry{{"command", shape.command.front()}};
    if (shape.command.size() > 1) {
      entry["args"] = std::vector<std::string>(shape.command.begin() + 1, shape.command.end());
    }
    // Given names come first by index. A given name that equals a later generated one, such as
    // "gitlab" for server 0, shares its key with server 1, whose entry then replaces the first.
    const std::string name = static_cast<size_t>(index) < shape.names.size()
                                 ? shape.names[static_cast<size_t>(index)]
                                 : serverName(index);
    if (std::find(shape.vaultServers.begin(), shape.vaultServers.end(), name) !=
        shape.vaultServers.end()) {
      // The placeholder is written as it stands; no value is looked up here.
      entry["env"] = {{"BENCH_TOKEN", "${vault:BENCH_TOKEN}"}};
    }
    servers[name] = entry;
    // With 5 servers and uncached at 2, servers 0 and 1 get no schemas and 2 to 4 do.
    if (shape.toolsPerServer > 0 && index >= shape.uncached) {
      store.writeToolSchemas(
          name,
          toolsFor(kProducts[static_cast<size_t>(index) % kProducts.size()], shape.toolsPerServer,
                   static_cast<unsigned>(index) + 1),
          serverDefinitionDigest(ServerInfo::from(name, ServerEntry::fromJson(entry))));
    }
  }
  writeFileAtomically(store.routerConfigURL(), prettyJson({{"mcpServers", servers}}, true));
}

}  // namespace varno
