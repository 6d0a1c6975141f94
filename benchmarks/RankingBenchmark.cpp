// The ranking index serves every search_tools call of every router, over the tools of all the
// session's active servers. These benchmarks load a catalogue of 10,000 tools with realistic
// names and descriptions (generated deterministically from word lists) and search it with short
// natural-language queries.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "QuorlMCPStore/Ranking/AnalysedTools.hpp"
#include "QuorlMCPStore/Ranking/SemanticIndexSimulator.hpp"

namespace varno {
namespace {

// Fifty products, so the 200 servers of the full catalogue give each product four servers. The
// order matters: a server's number picks its product, and the first fifty servers carry the bare
// name.
const std::vector<std::string> kProducts{
    "github",    "gitlab",   "jira",    "linear",     "slack",      "notion",    "postgres",
    "mysql",     "stripe",   "aws-s3",  "gcs",        "kubernetes", "docker",    "sentry",
    "datadog",   "grafana",  "gdrive",  "dropbox",    "figma",      "airtable",  "hubspot",
    "zendesk",   "asana",    "trello",  "confluence", "bigquery",   "snowflake", "redis",
    "mongodb",   "elastic",  "vercel",  "netlify",    "cloudflare", "twilio",    "sendgrid",
    "calendar",  "gmail",    "outlook", "teams",      "discord",    "shopify",   "salesforce",
    "pagerduty", "circleci", "jenkins", "terraform",  "vault",      "okta",      "auth0",
    "firebase"};
const std::vector<std::string> kVerbs{
    "list",    "get",       "create",    "update",   "delete",   "search",  "fetch",    "run",
    "deploy",  "start",     "stop",      "describe", "export",   "import",  "sync",     "merge",
    "comment", "assign",    "archive",   "upload",   "download", "send",    "schedule", "query",
    "analyze", "summarize", "translate", "restart",  "scale",    "rotate",  "invite",   "close",
    "reopen",  "label",     "move",      "copy",     "rename",   "publish", "watch",    "resolve"};
// Underscores join the words of a noun in tool names; humanized() turns them into spaces for
// descriptions, so "pull_request" is found as "pull request" there. With 40 verbs and 70 nouns
// there are 2,800 plain pairs, so among 10,000 tools many names occur more than once.
const std::vector<std::string> kNouns{
    "issue",       "pull_request", "repository", "branch",     "commit",   "file",
    "folder",      "bucket",       "object",     "table",      "row",      "record",
    "user",        "team",         "channel",    "message",    "email",    "event",
    "invoice",     "payment",      "customer",   "order",      "product",  "pod",
    "deployment",  "service",      "namespace",  "secret",     "api_key",  "token",
    "function",    "worker",       "job",        "pipeline",   "build",    "alert",
    "metric",      "log",          "dashboard",  "page",       "document", "sheet",
    "note",        "task",         "project",    "ticket",     "label",    "image",
    "webhook",     "subscription", "contact",    "deal",       "incident", "release",
    "environment", "variable",     "cluster",    "node",       "database", "index",
    "query",       "report",       "workspace",  "member",     "role",     "permission",
    "snapshot",    "backup",       "domain",     "certificate"};
const std::vector<std::string> kQualifiers{
    "by_id",    "by_name", "details", "status",  "history",  "batch",  "comments", "attachments",
    "settings", "usage",   "logs",    "summary", "metadata", "owners", "tags",     "versions"};
const std::vector<std::string> kAdjectives{
    "open",   "closed",  "recent", "archived", "active", "failed", "pending",   "shared",
    "public", "private", "stale",  "large",    "new",    "old",    "scheduled", "draft"};
const std::vector<std::string> kFields{
    "title",    "author",   "timestamps", "state",  "size", "owner",  "labels",      "url",
    "priority", "assignee", "checksum",   "region", "tags", "cursor", "total count", "version"};
const std::vector<std::string> kPhrases{"for the authenticated account",
                                        "with optional filters",
                                        "across all workspaces",
                                        "in a single request",
                                        "using pagination",
                                        "from the selected project",
                                        "matching a search expression",
                                        "within a date range",
                                        "for the current user",
                                        "in the given region",
                                        "without touching other data",
                                        "and waits for completion"};

std::string humanized(std::string text) {
  for (char& c : text) {
    if (c == '_') c = ' ';
  }
  return text;
}

// Raises only the first letter, so "aws-s3" becomes "Aws-s3". The cast to unsigned char is needed
// because std::toupper is undefined for negative values other than EOF.
std::string capitalized(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

// Tools of 200 servers (the products, several instances each), 50 tools a server.
std::vector<IndexableTool> realisticCatalogue(int count) {
  // The fixed seed gives the same catalogue on every run of a build, which keeps timings
  // comparable. Every word comes from this one sequence, so adding or removing a draw changes all
  // the tools after it, and so does changing the length of a word list.
  std::mt19937_64 random(0x5EED);
  const auto pick = [&random](const std::vector<std::string>& from) -> const std::string& {
    return from[random() % from.size()];
  };
  std::vector<IndexableTool> tools;
  tools.reserve(count);
  for (int i = 0; i < count; ++i) {
    // Fifty consecutive tools belong to one server; BM_LoadChangedGroup cuts the catalogue at the
    // same multiples of 50 and must follow if this number changes.
    const int server = i / 50;
    const std::string& product = kProducts[server % kProducts.size()];
    // Later rounds through the products add the server's number to keep names unique: tool 2,850
    // is on server 57, whose product is 57 % 50 = 7, "mysql", so the server is "mysql-57".
    const std::string serverName = server < static_cast<int>(kProducts.size())
                                       ? product
                                       : product + "-" + std::to_string(server);
    const std::string verb = pick(kVerbs);
    const std::string noun = pick(kNouns);
    std::string name = verb + "_" + noun;
    // About a third of the names get a qualifier and about a quarter the product in front,
    // independently of each other: "send_message" on a Slack server can become
    // "send_message_history", "slack_send_message" or "slack_send_message_history".
    if (random() % 3 == 0) name += "_" + pick(kQualifiers);
    if (random() % 4 == 0) name = product + "_" + name;

    // Reads, for example, "Send recent messages in Slack for the current user. Returns the message
    // title, url and owner." The three fields are drawn separately and may repeat.
    std::string description = capitalized(verb) + " " + pick(kAdjectives) + " " + humanized(noun) +
                              "s in " + capitalized(product) + " " + pick(kPhrases) +
                              ". Returns the " + humanized(noun) + " " + pick(kFields) + ", " +
                              pick(kFields) + " and " + pick(kFields) + ".";
    // About half the descriptions also mention an unrelated verb and noun, so a query's words turn
    // up in tools whose names have nothing to do with them.
    if (random() % 2 == 0) {
      description += " Use it to " + pick(kVerbs) + " " + humanized(pick(kNouns)) + "s " +
                     pick(kPhrases) + ".";
    }
    // Every tool has the same schema, so only names, descriptions and servers tell tools apart.
    // The last argument is a quarter of its length: 82 characters give 20.
    const std::string schema =
        R"({"type":"object","properties":{"id":{"type":"string"},"limit":{"type":"integer"}}})";
    tools.emplace_back(name, description, serverName, schema,
                       static_cast<std::int64_t>(schema.size() / 4));
  }
  return tools;
}

// BM_SearchQuery addresses these by position, so a query inserted in the middle renumbers the
// benchmarks after it. Some words, such as "refund", are in none of the word lists above, and
// "git" is a single short word that begins two product names.
const std::vector<std::string> kQueries{
    "list open issues in my repo",
    "create a new branch",
    "send a slack message to the team channel",
    "delete old files from the bucket",
    "query a postgres table",
    "deploy the service to kubernetes",
    "find a user by email",
    "rotate the api key",
    "summarize this document",
    "restart the failed pipeline",
    "upload an image",
    "refund a stripe payment",
    "show recent alerts",
    "who is on call for the incident",
    "export the sales report",
    "git",
};

constexpr int kCatalogueSize = 10000;

// Built on the first call and kept until the program ends. The benchmarks call it before their
// timed loops, so generating the tools is not measured.
const std::vector<IndexableTool>& catalogue() {
  static const std::vector<IndexableTool> tools = realisticCatalogue(kCatalogueSize);
  return tools;
}

// One index shared by all the search benchmarks. Initialisation of a local static is thread-safe,
// so when the four threads of BM_SearchMixedQueries arrive together one loads it and the others
// wait. It is handed out const because those threads then search it at the same time.
const SemanticIndexSimulator& loadedIndex() {
  static const auto index = [] {
    auto loaded = std::make_unique<SemanticIndexSimulator>("en_US");
    loaded->loadTools(catalogue());
    return loaded;
  }();
  return *index;
}

void BM_LoadTools(benchmark::State& state) {
  const auto& tools = catalogue();
  SemanticIndexSimulator index("en_US");
  for (auto _ : state) {
    // Copying 10,000 tools is kept off the clock; the list is then moved in, so the timed part is
    // the load itself. The index outlives the iterations, so every load after the first goes into
    // one already filled.
    state.PauseTiming();
    std::vector<IndexableTool> copy = tools;  // loadTools takes its list by value
    state.ResumeTiming();
    index.loadTools(std::move(copy));
    benchmark::DoNotOptimize(index.totalIndexedTools());
  }
  state.counters["tools"] = static_cast<double>(tools.size());
}
BENCHMARK(BM_LoadTools)->Unit(benchmark::kMillisecond);

// A reload of a catalogue kept in groups (one per server, 200 servers of 50 tools) that changed
// in one server: that server's tools are analysed anew and the groups joined in the catalogue's
// order (by name, then server), as the router does after a change of one server.
void BM_LoadChangedGroup(benchmark::State& state) {
  const auto& tools = catalogue();
  std::vector<std::vector<IndexableTool>> servers;
  for (std::size_t i = 0; i < tools.size(); ++i) {
    if (i % 50 == 0) servers.emplace_back();
    servers.back().push_back(tools[i]);
  }
  // The list is passed without std::move because the loop analyses single servers from it again.
  std::vector<std::shared_ptr<const AnalysedTools>> groups = AnalysedTools::analyse(servers);
  std::vector<RankingSnapshotItem> order;
  for (std::uint32_t group = 0; group < groups.size(); ++group) {
    for (std::uint32_t index = 0; index < groups[group]->size(); ++index) {
      order.push_back({group, index});
    }
  }
  // The sort is stable, so tools with equal names stay in group order, the order in which the
  // servers were generated.
  std::stable_sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
    return groups[a.group]->tool(a.index).name < groups[b.group]->tool(b.index).name;
  });
  SemanticIndexSimulator index("en_US");
  std::size_t changed = 0;
  for (auto _ : state) {
    // Starts with group 1 and comes back to 0 after the last, so the cost is spread over all
    // servers. The tools themselves stay the same, which is why the order sorted once above
    // remains valid for every iteration.
    changed = (changed + 1) % groups.size();
    // Only this group is analysed within the measured time; the other 199 are reused through their
    // shared pointers. Both groups and order are needed again in the next iteration, so they are
    // not moved into the index.
    groups[changed] = std::make_shared<const AnalysedTools>(servers[changed]);
    index.loadAnalysed(groups, order);
    benchmark::DoNotOptimize(index.totalIndexedTools());
  }
  state.counters["tools"] = static_cast<double>(tools.size());
}
BENCHMARK(BM_LoadChangedGroup)->Unit(benchmark::kMillisecond);

// The first load of a catalogue kept in groups: every group analysed (together), then joined, as
// a router's start does (groups of 10 and of 50 tools).
void BM_LoadAllGroups(benchmark::State& state) {
  const auto& tools = catalogue();
  // The argument is the group size: 10 splits the catalogue into 1,000 groups and 50 into 200,
  // with the same tools in total.
  const auto perGroup = static_cast<std::size_t>(state.range(0));
  std::vector<std::vector<IndexableTool>> servers;
  for (std::size_t i = 0; i < tools.size(); ++i) {
    if (i % perGroup == 0) servers.emplace_back();
    servers.back().push_back(tools[i]);
  }
  SemanticIndexSimulator index("en_US");
  for (auto _ : state) {
    state.PauseTiming();
    auto copy = servers;
    state.ResumeTiming();
    std::vector<std::shared_ptr<const AnalysedTools>> groups =
        AnalysedTools::analyse(std::move(copy));
    // Built inside the measured time, unlike in BM_LoadChangedGroup, and left in catalogue order
    // without a sort by name.
    std::vector<RankingSnapshotItem> order;
    for (std::uint32_t group = 0; group < groups.size(); ++group) {
      for (std::uint32_t item = 0; item < groups[group]->size(); ++item) {
        order.push_back({group, item});
      }
    }
    index.loadAnalysed(std::move(groups), std::move(order));
    benchmark::DoNotOptimize(index.totalIndexedTools());
  }
}
BENCHMARK(BM_LoadAllGroups)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

// One query per iteration, cycling through the natural-language queries; topK 10 as an agent
// asks for.
void BM_SearchMixedQueries(benchmark::State& state) {
  const auto& index = loadedIndex();
  // Each thread starts at a different query, so they do not all run the same one in step: thread 3
  // begins with "delete old files from the bucket".
  std::size_t next = static_cast<std::size_t>(state.thread_index());
  for (auto _ : state) {
    auto results = index.search(kQueries[next++ % kQueries.size()], 10);
    benchmark::DoNotOptimize(results.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SearchMixedQueries)->Unit(benchmark::kMicrosecond)->Threads(1)->Threads(4);

// Each query alone, to show the spread between narrow and broad ones.
void BM_SearchQuery(benchmark::State& state) {
  const auto& index = loadedIndex();
  const std::string& query = kQueries[static_cast<std::size_t>(state.range(0))];
  // The benchmark's own name shows only the query's number, so the label carries its text.
  state.SetLabel(query);
  std::size_t results = 0;
  for (auto _ : state) {
    auto found = index.search(query, 10);
    results = found.size();
    benchmark::DoNotOptimize(found.data());
  }
  state.counters["results"] = static_cast<double>(results);
}
// DenseRange includes its upper end, hence the -1: 16 queries give 0 to 15. The size is read
// during static initialisation, which runs in order of definition within a file, so this
// registration must stay below kQueries.
BENCHMARK(BM_SearchQuery)
    ->DenseRange(0, static_cast<int>(kQueries.size()) - 1)
    ->Unit(benchmark::kMicrosecond);

// No token or intent in common with any tool: every one of the 10,000 entries is scored.
void BM_SearchFallbackOverWholeCatalogue(benchmark::State& state) {
  const auto& index = loadedIndex();
  for (auto _ : state) {
    // Neither word occurs in the word lists above; adding one there would end the fallback this
    // benchmark is meant to time.
    auto results = index.search("zebra xylophone", 10);
    benchmark::DoNotOptimize(results.data());
  }
}
BENCHMARK(BM_SearchFallbackOverWholeCatalogue)->Unit(benchmark::kMicrosecond);

// Kept apart from the fallback benchmark, whose query does have words, though none that a tool
// contains.
void BM_SearchEmptyQuery(benchmark::State& state) {
  const auto& index = loadedIndex();
  for (auto _ : state) {
    auto results = index.search("", 10);
    benchmark::DoNotOptimize(results.data());
  }
}
BENCHMARK(BM_SearchEmptyQuery)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace varno

// Defines main(), so it has to stand outside the namespaces. The BENCHMARK lines above have
// registered themselves by then, during static initialisation.
BENCHMARK_MAIN();
