#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <thread>

#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "TempHome.hpp"
#include "VarnoTestSupport/Eventually.hpp"

namespace varno::testing {
namespace {

struct Build {
  const char* program;
  std::size_t toolCount;
};
const Build kBuilds[] = {{"varno-developer-mcp", 17}, {"varno-management-mcp", 15}};

const std::vector<std::string> kDeveloperTools = {
    "varno_servers_list",        "varno_server_add",    "varno_server_toggle",
    "varno_server_set_exposure", "varno_server_remove", "varno_harvest",
    "varno_skills_list",         "varno_skill_read",    "varno_skill_write",
    "varno_skill_toggle",        "varno_skill_delete",  "varno_rules_list",
    "varno_rule_read",           "varno_rule_write",    "varno_rule_set_active",
    "varno_router_config_dump",  "varno_store_info"};

class VarnoMCPProtocol : public TempHomeTest {};

TEST_F(VarnoMCPProtocol, StartLineInitializeAndExitAtEndOfInput) {
  for (const Build& build : kBuilds) {
    auto server = start(build.program);
    const std::string startLine = std::string(build.program) + " running (" +
                                  std::to_string(build.toolCount) +
                                  " tools, store=" + store().string() + ").\n";
    ASSERT_TRUE(server->waitForErrorText(startLine));
    EXPECT_EQ(server->errorText().rfind(startLine, 0), 0u) << "the start line comes first";

    const AnyCodable expected = {{"protocolVersion", "2024-11-05"},
                                 {"capabilities", {{"tools", {{"listChanged", false}}}}},
                                 {"serverInfo", {{"name", build.program}, {"version", "0.1.0"}}}};
    const AnyCodable first = server->request("initialize", AnyCodable{{"anything", 1}});
    EXPECT_EQ(first["jsonrpc"], "2.0");
    EXPECT_EQ(first["result"], expected);
    EXPECT_EQ(server->request("initialize")["result"], expected);  // may be repeated

    EXPECT_EQ(server->finish(), 0);
    EXPECT_EQ(server->errorText(), startLine + "[" + build.program + "] stdin EOF, exiting.\n");
  }
}

TEST_F(VarnoMCPProtocol, ToolListingsOfTheTwoTiers) {
  std::vector<std::string> managementTools = kDeveloperTools;
  std::erase(managementTools, "varno_server_remove");
  std::erase(managementTools, "varno_skill_delete");

  auto developerServer = developer();
  const AnyCodable developerList = developerServer->request("tools/list")["result"]["tools"];
  std::vector<std::string> names;
  for (const AnyCodable& tool : developerList) names.push_back(tool["name"]);
  EXPECT_EQ(names, kDeveloperTools);

  auto managementServer = management();
  const AnyCodable managementList = managementServer->request("tools/list")["result"]["tools"];
  names.clear();
  for (const AnyCodable& tool : managementList) names.push_back(tool["name"]);
  EXPECT_EQ(names, managementTools);

  // The shared rows are identical in both listings, but for the add tool's description, which
  // names removal only where the build has it.
  for (const AnyCodable& tool : managementList) {
    bool found = false;
    for (AnyCodable other : developerList) {
      if (other["name"] == "varno_server_add") other["description"] = tool["description"];
      found |= other == tool;
    }
    EXPECT_TRUE(found) << tool.dump();
  }

  // Every row has a description and a schema; rows without required arguments have no
  // "required" member.
  for (const AnyCodable& tool : developerList) {
    EXPECT_FALSE(tool["description"].get<std::string>().empty());
    EXPECT_EQ(tool["inputSchema"]["type"], "object");
    if (tool["inputSchema"].contains("required")) {
      EXPECT_FALSE(tool["inputSchema"]["required"].empty());
    }
  }
  EXPECT_EQ(developerList[0], parseJson(R"({"name": "varno_servers_list",
                          "description": "List MCP servers in the Varno store with their active state and exposure (routed/direct).",
                          "inputSchema": {"type": "object", "properties": {}}})"));
  EXPECT_EQ(developerList[5]["inputSchema"],
            parseJson(R"({"type": "object", "properties": {"name": {"type": "string"}}})"));
  EXPECT_EQ(developerList[3]["inputSchema"],
            parseJson(R"({"type": "object", "required": ["name", "exposure"], "properties": {
                            "name": {"type": "string"},
                            "exposure": {"type": "string", "enum": ["routed", "direct"]}}})"));
  const AnyCodable& add = developerList[1];
  EXPECT_EQ(add["inputSchema"]["required"], parseJson(R"(["name"])"));
  EXPECT_EQ(add["inputSchema"]["properties"]["args"],
            parseJson(R"({"type": "array", "items": {"type": "string"},
                          "description": "Arguments passed to 'command'."})"));
  EXPECT_EQ(add["inputSchema"]["properties"]["exposure"],
            parseJson(R"({"type": "string", "enum": ["routed", "direct"],
                          "description": "Defaults to 'routed'."})"));
  const std::string description = add["description"];
  EXPECT_NE(description.find("is not auto-harvested \u2014 so adding it never connects"),
            std::string::npos);
  // It says what an add does: a local command is not run until the user has made it theirs, and
  // a taken name is replaced.
  EXPECT_NE(description.find("A local 'command' is registered but NOT started: no command an "
                             "agent adds or changes runs (not to harvest it, not through the "
                             "router) until the user has made it theirs in Varno (switching it "
                             "on there, which shows its command). A name already in use is "
                             "REPLACED; the old entry is kept in "
                             "the Trash"),
            std::string::npos)
      << description;
  EXPECT_EQ(description.find("no local code runs"), std::string::npos) << description;
}

TEST_F(VarnoMCPProtocol, ProtocolErrors) {
  auto server = management();
  auto expectError = [&](const AnyCodable& response, std::int64_t code, const std::string& text) {
    EXPECT_EQ(errorOf(response), std::make_pair(code, text));
    EXPECT_FALSE(response.contains("result"));
  };
  expectError(server->request("ping"), -32601, "Method not found: ping");
  expectError(server->request("tools/call"), -32602, "missing tool name");
  expectError(server->request("tools/call", AnyCodable{{"name", 7}}), -32602, "missing tool name");
  expectError(server->callTool("nope"), -32601, "Tool not available in this tier: nope");
  expectError(server->callTool("varno_skill_delete", AnyCodable{{"slug", "x"}}), -32601,
              "Tool not available in this tier: varno_skill_delete");
  expectError(server->callTool("varno_server_remove", AnyCodable{{"name", "x"}}), -32601,
              "Tool not available in this tier: varno_server_remove");
  // Arguments that are not an object reach the tool as no arguments.
  expectError(server->callTool("varno_server_toggle", AnyCodable::array({"a", true})), -32602,
              "name and active required");

  // The developer build runs the destructive tools.
  auto dev = developer();
  writeText(store() / "skills" / "x.md", "x");
  EXPECT_EQ(resultText(dev->callTool("varno_skill_delete", AnyCodable{{"slug", "x"}})),
            "deleted skill 'x'");

  // Ids come back as they were sent: text ids stay text.
  server->send(parseJson(R"({"jsonrpc": "2.0", "id": "7", "method": "ping"})"));
  EXPECT_EQ(server->waitForResponse("7")["error"]["code"], -32601);
}

TEST_F(VarnoMCPProtocol, LineHandling) {
  auto server = developer();
  ASSERT_TRUE(server->waitForErrorText("running ("));
  // CR LF, and a CR in the middle of a line, are handled like plain line feeds.
  server->sendRaw("{\"jsonrpc\":\"2.0\",\"id\":1,\"me\rthod\":\"ping\"}\r\n");
  EXPECT_EQ(server->waitForResponse(1)["error"]["message"], "Method not found: ping");
  // Blank lines are dropped without a word; a line that is not UTF-8 cannot be read and is
  // answered with the parse error, under null (no id to read).
  server->sendRaw("\n   \t \r\n\xFF\xFE{}\n");
  EXPECT_EQ(server->waitForResponse(nullptr)["error"]["code"], -32700);
  // Notifications are taken without a word (every client sends "initialized"); a response is
  // logged and not answered; a batch and junk are answered with the error that says what they
  // are.
  server->sendRaw("{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n");
  server->sendRaw(
      "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/"
      "cancelled\",\"params\":{\"requestId\":1}}\n");
  server->sendRaw("  [{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"ping\"}]  \n");
  EXPECT_EQ(server->waitForResponse(nullptr)["error"]["code"], -32600);
  server->sendRaw("{\"jsonrpc\":\"2.0\",\"id\":3,\"result\":{}}\n");
  server->sendRaw("not json\n");
  EXPECT_EQ(server->waitForResponse(nullptr)["error"]["code"], -32700);
  // The last request has no line feed and is never answered.
  server->sendRaw("{\"jsonrpc\":\"2.0\",\"id\":4,\"method\":\"ping\"}");
  EXPECT_EQ(server->finish(), 0);
  EXPECT_TRUE(server->takeOutputLines().empty());

  const std::string expectedLog =
      "[varno-developer-mcp] ignored non-request: {\"jsonrpc\":\"2.0\",\"id\":3,\"result\":{}}\n"
      "[varno-developer-mcp] stdin EOF, exiting.\n";
  const std::string log = server->errorText();
  const std::size_t afterStart = log.find('\n') + 1;
  EXPECT_EQ(log.substr(afterStart), expectedLog);
}

TEST_F(VarnoMCPProtocol, AnswersEveryRequestAlreadyReadWhenInputEnds) {
  auto server = developer();
  std::string batch;
  for (int id = 1; id <= 50; ++id) {
    batch += compactJson({{"jsonrpc", "2.0"},
                          {"id", id},
                          {"method", "tools/call"},
                          {"params", {{"name", "varno_store_info"}}}}) +
             "\n";
  }
  server->sendRaw(batch);
  EXPECT_EQ(server->finish(), 0);
  std::set<std::int64_t> answered;
  for (const std::string& line : server->takeOutputLines()) {
    answered.insert(parseJson(line)["id"].get<std::int64_t>());
  }
  EXPECT_EQ(answered.size(), 50u);
}

// The store's lock on router_config.json, held by the test: a remove sent meanwhile waits for it
// in the server, and once it is let go what the request has left is a file write and its answer.
class HeldConfigLock {
 public:
  explicit HeldConfigLock(const std::filesystem::path& store)
      : fd_(::open((store / ".router_config.json.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC,
                   0600)) {
    if (!fd_ || ::flock(fd_.get(), LOCK_EX) != 0) throw std::runtime_error("cannot lock");
  }
  void release() { fd_ = UniqueFd(); }

  // Whether the process waits for a file lock (the kernel lists it as blocked in /proc/locks).
  static bool waitedForBy(pid_t pid) {
    std::ifstream locks("/proc/locks");
    const std::string waiter = " " + std::to_string(pid) + " ";
    for (std::string line; std::getline(locks, line);) {
      if (line.find("->") != std::string::npos && line.find(waiter) != std::string::npos) {
        return true;
      }
    }
    return false;
  }

 private:
  UniqueFd fd_;
};

std::int64_t sendRemove(McpTestProcess& server) {
  return server.sendRequest(
      "tools/call", AnyCodable{{"name", "varno_server_remove"}, {"arguments", {{"name", "gone"}}}});
}

TEST_F(VarnoMCPProtocol, WaitsForASlowRequestAtEndOfInputButNotForever) {
  writeText(store() / "router_config.json",
            compactJson(AnyCodable{{"mcpServers", {{"gone", {{"command", "true"}}}}}}));
  auto server = developer();
  ASSERT_TRUE(server->waitForErrorText("running ("));
  auto lock = std::make_unique<HeldConfigLock>(store());
  const std::int64_t id = sendRemove(*server);
  // The request is under way, waiting for the lock, before the input ends: however long a busy
  // machine took to get it there, the server's wait at the end starts with it running, and what
  // is left of it then is quick.
  ASSERT_TRUE(eventually([&] { return HeldConfigLock::waitedForBy(server->pid()); },
                         std::chrono::seconds(120)));
  server->closeInput();
  ASSERT_TRUE(server->waitForErrorText("stdin EOF, exiting."));
  lock->release();
  EXPECT_EQ(resultText(server->waitForResponse(id)), "removed gone (the entry is in the Trash)");
  EXPECT_EQ(server->waitForExit(), 0);

  // A request that never finishes holds the exit back only for a bounded time.
  writeText(store() / "router_config.json",
            compactJson(AnyCodable{{"mcpServers", {{"gone", {{"command", "true"}}}}}}));
  auto stuck = developer();
  ASSERT_TRUE(stuck->waitForErrorText("running ("));
  lock = std::make_unique<HeldConfigLock>(store());
  sendRemove(*stuck);
  ASSERT_TRUE(eventually([&] { return HeldConfigLock::waitedForBy(stuck->pid()); },
                         std::chrono::seconds(120)));
  stuck->closeInput();
  EXPECT_EQ(stuck->waitForExit(std::chrono::seconds(60)), 0);
  EXPECT_TRUE(stuck->takeOutputLines().empty());
}

// A client that reads slowly: the answer being written when the exit's deadline comes is
// finished, never cut, and the process ends after it.
TEST_F(VarnoMCPProtocol, AnAnswerBeingWrittenAtTheExitDeadlineIsWrittenWhole) {
  const std::string huge(1024 * 1024, 'a');
  writeText(store() / "router_config.json",
            compactJson(AnyCodable{{"mcpServers", {{"big", {{"command", huge}}}}}}));
  auto server = developer();
  server->holdOutput();
  const std::int64_t id =
      server->sendRequest("tools/call", AnyCodable{{"name", "varno_router_config_dump"}});
  // The answer is being written (the held pipe fills) before the input ends, however long a busy
  // machine took to make it.
  ASSERT_TRUE(
      eventually([&] { return server->waitingOutputBytes() > 0; }, std::chrono::seconds(120)));
  server->closeInput();
  ASSERT_TRUE(
      server->waitForErrorText("Requests still running at exit; their answers are "
                               "dropped."));
  server->releaseOutput();
  EXPECT_EQ(server->waitForExit(), 0);
  const std::vector<std::string> lines = server->takeOutputLines();
  ASSERT_EQ(lines.size(), 1u);
  const AnyCodable answer = parseJson(lines[0]);
  EXPECT_EQ(answer["id"], id);
  EXPECT_NE(resultText(answer).find(huge), std::string::npos);
}

TEST_F(VarnoMCPProtocol, SurvivesAClientThatStoppedReading) {
  int input[2];
  int output[2];
  ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
  UniqueFd inRead(input[0]), inWrite(input[1]), outRead(output[0]), outWrite(output[1]);
  outRead.reset();  // nobody will read the answers

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inRead.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, outWrite.get(), STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  const std::string path = program("varno-management-mcp").string();
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  inRead.reset();
  outWrite.reset();

  ASSERT_TRUE(writeAll(inWrite.get(),
                       "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/list\"}\n"
                       "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"ping\"}\n"));
  inWrite.reset();
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace varno::testing
