#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>

#include "QuorlMCPStore/Store/StoreManager.hpp"
#include "TempHome.hpp"
#include "VarnoMCPCore/ToolCall.hpp"

namespace varno::testing {
namespace {

// Stands in for the operations facade: records what it was asked and answers as told.
class FakeHarvester : public Harvester {
 public:
  std::function<std::vector<HarvestResult>(const std::optional<std::string>&)> answer =
      [](const std::optional<std::string>&) { return std::vector<HarvestResult>{}; };
  std::vector<std::optional<std::string>> calls;

  std::vector<HarvestResult> harvest(StoreManager&,
                                     const std::optional<std::string>& serverName) override {
    calls.push_back(serverName);
    return answer(serverName);
  }
};

// Runs tool calls in this process, with the fake harvester, and returns the response line.
class VarnoMCPHarvestNotes : public TempHomeTest {
 protected:
  AnyCodable call(const std::string& tool, const AnyCodable& arguments = AnyCodable::object(),
                  Harvester* with = nullptr) {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    UniqueFd readEnd(fds[0]), writeEnd(fds[1]);
    StoreManager store;
    StdioResponseWriter out(writeEnd.get());
    const ServerContext context{MCPTier::developer, "varno-developer-mcp", store,
                                with != nullptr ? *with : harvester, out};
    handleCall(JSONRPCID(1), tool, arguments, context);
    writeEnd.reset();
    std::string line;
    char buffer[4096];
    for (ssize_t n; (n = ::read(readEnd.get(), buffer, sizeof buffer)) > 0;) line.append(buffer, n);
    EXPECT_FALSE(line.empty());
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "exactly one line";
    return parseJson(line);
  }

  std::string addLocal(const std::string& name) {
    return resultText(call("varno_server_add", AnyCodable{{"name", name}, {"command", "x"}}));
  }

  // A remote server on a host the user trusts: what an add harvests at once.
  std::string addTrusted(const std::string& name) {
    trustDomains(R"({"domains": [{"host": "trusted.test"}]})");
    return resultText(
        call("varno_server_add",
             AnyCodable{{"name", name}, {"url", "https://mcp.trusted.test/" + name}}));
  }
  static std::string added(const std::string& name) {
    return "added remote server '" + name +
           "' \u2014 \u2713 host on trusted allowlist ('trusted.test')";
  }

  FakeHarvester harvester;
};

TEST_F(VarnoMCPHarvestNotes, TheHarvestAfterAnAddIsBoundedInTime) {
  // A trusted server that never answers the handshake (its connection waits in a queue nobody
  // takes from): the add still answers, with the timeout.
  const UniqueFd silent(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(silent.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(silent.get(), 4), 0);
  ASSERT_EQ(::getsockname(silent.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
  trustDomains(R"({"domains": [{"host": "127.0.0.1"}]})");
  OperationsHarvester bounded(std::chrono::milliseconds(300));
  const std::string text = resultText(call(
      "varno_server_add",
      AnyCodable{{"name", "hang"},
                 {"url", "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/mcp"}},
      &bounded));
  EXPECT_EQ(text.rfind("added remote server 'hang' \u2014 \u2713 host on trusted allowlist "
                       "('127.0.0.1') \u2014 registered, but harvest failed (",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("timed out after 300ms"), std::string::npos) << text;
  EXPECT_TRUE(StoreManager().readRouterConfig().mcpServers.contains("hang"));
}

TEST_F(VarnoMCPHarvestNotes, AddHarvestsTheNewServerAndReportsTheFirstResult) {
  harvester.answer = [](const std::optional<std::string>& name) {
    return std::vector<HarvestResult>{{*name, 3, true, std::nullopt}, {"other", 0, false, "x"}};
  };
  EXPECT_EQ(addTrusted("ok"), added("ok") + " \u2014 harvested 3 tool(s)");
  EXPECT_EQ(harvester.calls, (std::vector<std::optional<std::string>>{"ok"}));

  harvester.answer = [](const std::optional<std::string>& name) {
    return std::vector<HarvestResult>{{*name, 0, false, "Harvest error: boom"}};
  };
  EXPECT_EQ(addTrusted("bad"), added("bad") +
                                   " \u2014 registered, but harvest failed (Harvest error: "
                                   "boom); run varno_harvest once it's reachable");

  harvester.answer = [](const std::optional<std::string>& name) {
    return std::vector<HarvestResult>{{*name, 0, false, std::nullopt}};
  };
  EXPECT_EQ(addTrusted("silent"), added("silent") +
                                      " \u2014 registered, but harvest failed (?); run "
                                      "varno_harvest once it's reachable");

  harvester.answer = [](const std::optional<std::string>&) -> std::vector<HarvestResult> {
    throw std::runtime_error("unreachable");
  };
  // A harvest that could not run at all is not kept from the agent.
  EXPECT_EQ(addTrusted("thrown"),
            added("thrown") + " \u2014 registered, but not harvested (unreachable)");
  harvester.answer = [](const std::optional<std::string>&) { return std::vector<HarvestResult>{}; };
  EXPECT_EQ(addTrusted("empty"), added("empty"));

  // Every one of them stays registered and active.
  const std::string list = resultText(call("varno_servers_list"));
  EXPECT_EQ(list,
            "Servers:\n- bad \u2014 active, routed\n- empty \u2014 active, routed\n- ok \u2014 "
            "active, routed\n- silent \u2014 active, routed\n- thrown \u2014 active, routed");
}

// A local command an agent adds is registered, active, and not run: not to learn its tools, not
// by anything else, until the user has made it theirs in Varno. An add that changes nothing of
// the user's own entry leaves it theirs, and harvests it.
TEST_F(VarnoMCPHarvestNotes, ALocalCommandAnAgentAddsIsNotStarted) {
  harvester.answer = [](const std::optional<std::string>& name) {
    return std::vector<HarvestResult>{{*name, 2, true, std::nullopt}};
  };
  EXPECT_EQ(addLocal("mine"), "added local server 'mine' \u2014 " + notStartedText("mine"));
  EXPECT_TRUE(harvester.calls.empty());
  EXPECT_EQ(resultText(call("varno_servers_list")), "Servers:\n- mine \u2014 active, routed");

  approveInVarno("mine");
  EXPECT_EQ(addLocal("mine"),
            "nothing changed: local server 'mine' is already registered as given \u2014 "
            "harvested 2 tool(s)");
  EXPECT_EQ(harvester.calls, (std::vector<std::optional<std::string>>{"mine"}));
}

TEST_F(VarnoMCPHarvestNotes, ServersAddedInactiveAreNeverHarvested) {
  trustDomains(R"({"domains": [{"host": "trusted.test"}]})");
  resultText(
      call("varno_server_add", AnyCodable{{"name", "off"}, {"command", "x"}, {"active", false}}));
  resultText(call("varno_server_add", AnyCodable{{"name", "remote"}, {"url", "https://u.test/"}}));
  resultText(call("varno_server_add", AnyCodable{{"name", "nohost"}, {"url", "u.test/"}}));
  EXPECT_TRUE(harvester.calls.empty());

  harvester.answer = [](const std::optional<std::string>& name) {
    return std::vector<HarvestResult>{{*name, 2, true, std::nullopt}};
  };
  EXPECT_EQ(resultText(call("varno_server_add",
                            AnyCodable{{"name", "t"}, {"url", "https://mcp.trusted.test/"}})),
            "added remote server 't' \u2014 \u2713 host on trusted allowlist ('trusted.test') "
            "\u2014 harvested 2 tool(s)");
  EXPECT_EQ(harvester.calls, (std::vector<std::optional<std::string>>{"t"}));
}

TEST_F(VarnoMCPHarvestNotes, HarvestTool) {
  ServerEntry entry;
  entry.command = "x";
  for (const char* name : {"a", "zz"}) StoreManager().addServer(name, entry);
  EXPECT_EQ(resultText(call("varno_harvest")), "Nothing harvested.");
  EXPECT_EQ(harvester.calls, (std::vector<std::optional<std::string>>{std::nullopt}));

  harvester.answer = [](const std::optional<std::string>&) {
    return std::vector<HarvestResult>{{"a", 4, true, std::nullopt},
                                      {"b", 0, false, "Harvest error: no such file"},
                                      {"c", 0, false, std::nullopt}};
  };
  // Any failed server makes the call a failure that names them, with every result below.
  EXPECT_EQ(errorOf(call("varno_harvest", AnyCodable{{"name", 5}})),
            std::make_pair(std::int64_t{-32000},
                           std::string("harvest failed for 'b', 'c'\nHarvested:\n- a: 4 tools\n"
                                       "- b: 0 tools (FAILED: Harvest error: no such file)\n"
                                       "- c: 0 tools (FAILED: ?)")));
  EXPECT_EQ(harvester.calls.back(), std::nullopt);  // a non-text name counts as no name
  call("varno_harvest", AnyCodable{{"name", "a"}});
  EXPECT_EQ(harvester.calls.back(), "a");
  harvester.answer = [](const std::optional<std::string>&) {
    return std::vector<HarvestResult>{{"a", 4, true, std::nullopt}};
  };
  EXPECT_EQ(resultText(call("varno_harvest")), "Harvested:\n- a: 4 tools");

  harvester.answer = [](const std::optional<std::string>&) -> std::vector<HarvestResult> {
    throw std::runtime_error("Server \"zz\" not found");
  };
  EXPECT_EQ(
      errorOf(call("varno_harvest", AnyCodable{{"name", "zz"}})),
      std::make_pair(std::int64_t{-32000}, std::string("harvest failed: Server \"zz\" not found")));

  // A name the store does not hold is answered as the other tools answer it, before any harvest.
  const std::size_t callsBefore = harvester.calls.size();
  EXPECT_EQ(errorOf(call("varno_harvest", AnyCodable{{"name", "nobody"}})),
            std::make_pair(std::int64_t{404},
                           std::string("no server named 'nobody'; varno_servers_list shows the "
                                       "servers")));
  EXPECT_EQ(harvester.calls.size(), callsBefore);
}

}  // namespace
}  // namespace varno::testing
