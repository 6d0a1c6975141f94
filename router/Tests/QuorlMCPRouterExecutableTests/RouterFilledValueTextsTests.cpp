#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "QuorlMCPOps/RouterIdentity.hpp"
#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "RouterTestFixture.hpp"
#include "ValueSpellings.hpp"
#include "VarnoTestSupport/FakeVaultBroker.hpp"
#include "VarnoTestSupport/JsonFields.hpp"
#include "VarnoTestSupport/LoopbackServer.hpp"

// A value the router fills into what a server gets (from the vault or from its own environment)
// never shows in any text that server's words reach, whatever kind of server it is, and in none of
// the forms it travels in: as filled, percent-encoded whole or in part, percent-decoded,
// JSON-escaped, inside base64.
namespace varno::testing {
namespace {

// Every form of every value holds "s3cr", so one search finds any of them.
const std::string kVaultValue = "Zq9+s3cr%2Ft Kx7";
// A url's value, read back percent-decoded by the server ("Zq9 s3cr/tKx7").
const std::string kURLValue = "Zq9+s3cr%2FtKx7";
const std::string kEnvironmentValue = "env-s3cr-Value42";
constexpr const char* kEveryForm = "s3cr";
// How the stand-in child names a value: as set, percent-encoded, percent-decoded.
constexpr const char* kHiddenForms = "[REDACTED] [REDACTED] [REDACTED]";
// A value with the characters encoders treat differently: "/", quotes, a backslash, "!'()*", a
// space and "~".
const std::string kSpelledValue = "Zq9/s3cr\"t\\!(Kx7)* 'a~b";
// Values of six characters a refusal may be made of, 15 MiB long (within the longest line a
// child may write, 16 MiB): one that occurs at every byte of it, one whose occurrences touch.
const std::string kPeriodicOne = "zzzzzz";
const std::string kPeriodicSix = "k3yQ9x";
constexpr std::int64_t kHugeBytes = 15 * 1024 * 1024;
// How long a test waits for an answer that carries megabytes through the router, set here
// rather than left to the helper's: a checking build on a loaded machine is slow at it.
constexpr std::chrono::minutes kHugeWait{10};

class RouterFilledValueTexts : public RouterTestFixture {
 protected:
  RouterFilledValueTexts()
      : broker_(store() / "vault-broker.sock",
                [](const AnyCodable& request) -> std::optional<std::string> {
                  const std::string name = request.value("name", "");
                  return compactJson({{"status", "ok"},
                                      {"value", name == "URL_KEY"   ? kURLValue
                                                : name == "SPELLED" ? kSpelledValue
                                                                    : kVaultValue}});
                }) {}

  // The stand-in child, given a vault value, a value of the router's environment and two
  // ordinary ones too short to be secrets, and naming each of them as it starts.
  void addLocal(std::vector<std::string> options) const {
    ServerEntry entry;
    entry.command = fakeChild();
    for (const char* name : {"NOTES_TOKEN", "NOTES_KEY", "DEBUG", "MODE"}) {
      options.insert(options.end(), {"--tell", name});
    }
    entry.args = std::move(options);
    entry.env = std::map<std::string, std::string>{{"NOTES_TOKEN", "${vault:NOTES_TOKEN}"},
                                                   {"NOTES_KEY", "${env:VARNO_TEST_KEY}"},
                                                   {"DEBUG", "${env:VARNO_TEST_DEBUG}"},
                                                   {"MODE", "${env:VARNO_TEST_MODE}"},
                                                   {"PERIODIC_ONE", "${env:VARNO_TEST_ONE}"},
                                                   {"PERIODIC_SIX", "${env:VARNO_TEST_SIX}"},
                                                   {"SPELLED", "${vault:SPELLED}"},
                                                   {"SHORT", "${env:VARNO_TEST_SHORT}"},
                                                   {"OWN_HOME", "${env:HOME}"}};
    removeNotes();
    storeManager().addServer("notes", entry);
  }

  // The entry of a case before, if any.
  void removeNotes() const {
    for (const ServerInfo& server : storeManager().listServers()) {
      if (server.name == "notes") storeManager().removeServer("notes");
    }
  }

  static EnvironmentChanges routerEnvironment() {
    return {{"VARNO_TEST_KEY", kEnvironmentValue},
            {"VARNO_TEST_DEBUG", "1"},
            {"VARNO_TEST_MODE", "mcp"},
            {"VARNO_TEST_ONE", kPeriodicOne},
            {"VARNO_TEST_SIX", kPeriodicSix},
            {"VARNO_TEST_SHORT", "%2Fmcp"}};
  }

  std::string storedFailures() const {
    const auto file = store() / "mcp" / "discovery_state.json";
    return std::filesystem::exists(file) ? readText(file) : std::string();
  }

  FakeVaultBroker broker_;
};

// A local server that refuses its start, or ends, in words naming what it was given: the
// answers of a call and of use_server, the harvest note, the log, the stored failure and a later
// session's listing carry none of it, and what is too short to be a secret reads as it was.
TEST_F(RouterFilledValueTexts, ALocalServerThatFailsNamingItsValuesShowsNoneOfThem) {
  struct Case {
    std::string label;
    std::vector<std::string> options;
    std::string answered;  // in the call's answer
  };
  const std::vector<Case> cases = {
      {"refuses initialize naming its vault value",
       {"--refuse-initialize", "NOTES_TOKEN"},
       std::string("bad token ") + kHiddenForms},
      {"refuses initialize naming the router's variable",
       {"--refuse-initialize", "NOTES_KEY"},
       std::string("bad token ") + kHiddenForms},
      {"ends naming its value on standard error",
       {"--exit-at-initialize", "NOTES_TOKEN"},
       std::string("it exited with status 1: fatal: bad token ") + kHiddenForms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    addLocal(c.options);
    std::filesystem::remove(store() / "mcp" / "discovery_state.json");
    storeManager().writeToolSchemas("notes", {ToolDefinition{"ping", "Ping", std::nullopt}});

    std::vector<std::pair<std::string, std::string>> texts;
    {
      auto router = startRouter({}, routerEnvironment());
      texts.emplace_back(
          "tool error",
          router->callTool("execute_tool", AnyCodable{{"name", "notes__ping"}}).dump());
      texts.emplace_back("use_server",
                         router->callTool("use_server", AnyCodable{{"name", "notes"}}).dump());
      texts.emplace_back(
          "harvest note",
          router->request(std::string(kRouterHarvestMethod), AnyCodable{{"name", "notes"}}).dump());
      EXPECT_EQ(router->finish(), 0);
      texts.emplace_back("log", router->errorText());
    }
    texts.emplace_back("stored failure", storedFailures());
    {
      auto later = startRouter({}, routerEnvironment());
      texts.emplace_back("later listing", resultText(later->callTool("list_servers")));
      EXPECT_EQ(later->finish(), 0);
      texts.emplace_back("later log", later->errorText());
    }

    for (const auto& [where, text] : texts) {
      EXPECT_EQ(text.find(kEveryForm), std::string::npos) << where << ": " << text;
    }
    EXPECT_NE(texts[0].second.find(c.answered), std::string::npos) << texts[0].second;
    EXPECT_NE(texts[4].second.find("[REDACTED]"), std::string::npos) << texts[4].second;
    const std::string& log = texts[3].second;
    for (const std::string& line :
         {std::string("[MCPClient] Failed to parse line: debug: NOTES_TOKEN=") + kHiddenForms,
          std::string("[MCPClient] Failed to parse line: debug: NOTES_KEY=") + kHiddenForms,
          std::string("[notes stderr] config: NOTES_TOKEN=") + kHiddenForms,
          std::string("[notes stderr] config: NOTES_KEY=") + kHiddenForms,
          // Too short to be secrets: not searched for, nothing garbled.
          std::string("[notes stderr] config: DEBUG=1 1 1\n"),
          std::string("[notes stderr] config: MODE=mcp mcp mcp\n")}) {
      EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
  }
}

// A running server's refusal naming its value reaches the agent without it. One made of the
// value, 15 MiB long, reaches it as an excerpt, hidden, whether told as a JSON-RPC error or as a
// result marked isError, and whether the value occurs at every byte or its occurrences touch.
TEST_F(RouterFilledValueTexts, ARefusalNamingTheValueIsHiddenAndAHugeOneIsAnExcerpt) {
  addLocal({"--extra-tool", "refuse_naming"});
  auto router = startRouter({}, routerEnvironment());
  for (const char* name : {"NOTES_TOKEN", "NOTES_KEY"}) {
    const auto [code, message] = errorOf(router->callTool(
        "execute_tool", AnyCodable{{"name", "notes__refuse_naming"},
                                   {"arguments", {{"name", name}, {"times", 1}}}}));
    EXPECT_EQ(code, -32000);
    EXPECT_NE(message.find(std::string("bad token ") + kHiddenForms), std::string::npos) << message;
    EXPECT_EQ(message.find(kEveryForm), std::string::npos) << message;
  }
  struct Case {
    const char* variable;
    const std::string& value;
    const char* told;
  };
  // The one that occurs at every byte told as an error, the other as a result (the client's
  // tests count the work of each way).
  for (const Case& c : {Case{"PERIODIC_ONE", kPeriodicOne, "error"},
                        Case{"PERIODIC_SIX", kPeriodicSix, "result"}}) {
    SCOPED_TRACE(std::string(c.variable) + " told as " + c.told);
    const AnyCodable huge = router->callTool(
        "execute_tool",
        AnyCodable{{"name", "notes__refuse_made_of"},
                   {"arguments", {{"name", c.variable}, {"bytes", kHugeBytes}, {"told", c.told}}}},
        kHugeWait);
    const std::string answer = huge.dump();
    EXPECT_LT(answer.size(), 64u * 1024) << "the answer grew with the refusal";
    EXPECT_EQ(answer.find(c.value), std::string::npos) << answer.substr(0, 200);
    EXPECT_NE(answer.find("[REDACTED]"), std::string::npos) << answer.substr(0, 200);
    EXPECT_NE(answer.find("(" + std::to_string(kHugeBytes) + " bytes)"), std::string::npos)
        << answer.substr(0, 200);
    EXPECT_EQ(huge.contains("error"), std::string(c.told) == "error") << answer.substr(0, 200);
  }
  EXPECT_EQ(router->finish(kHugeWait), 0);
  for (const std::string& value : {std::string(kEveryForm), kPeriodicOne, kPeriodicSix}) {
    EXPECT_EQ(router->errorText().find(value), std::string::npos) << value;
  }
}

// A refusal told as a result (isError) is the server's error text too: it reaches the agent
// without the value. A result that succeeded is the tool's own answer and goes on as given.
TEST_F(RouterFilledValueTexts, ARefusalToldAsAResultIsHiddenAndASuccessfulResultIsNot) {
  addLocal({"--extra-tool", "fail_naming", "--extra-tool", "env"});
  auto router = startRouter({}, routerEnvironment());
  for (const char* name : {"NOTES_TOKEN", "NOTES_KEY"}) {
    SCOPED_TRACE(name);
    const AnyCodable refused = router->callTool(
        "execute_tool",
        AnyCodable{{"name", "notes__fail_naming"}, {"arguments", {{"name", name}}}});
    EXPECT_EQ(resultText(refused), std::string("bad token ") + kHiddenForms);
    const AnyCodable answered = router->callTool(
        "execute_tool", AnyCodable{{"name", "notes__env"}, {"arguments", {{"name", name}}}});
    EXPECT_NE(resultText(answered).find(kEveryForm), std::string::npos) << answered.dump();
  }
  EXPECT_EQ(router->finish(), 0);
}

// A remote whose reply is no JSON but echoes the header it was sent: the log, which shows the
// line it could not read, shows it without the value, and so does the agent's answer.
TEST_F(RouterFilledValueTexts, ARemoteEchoingAFilledHeaderInABodyThatIsNoJsonShowsNoValue) {
  LoopbackServer remote;
  remote.server().Post("/mcp", [&](const httplib::Request& request, httplib::Response& reply) {
    remote.record(request);
    reply.set_content("unauthorized: " + request.get_header_value("Authorization"), "text/plain");
  });
  ServerEntry entry;
  entry.url = remote.url();
  entry.headers = std::map<std::string, std::string>{{"Authorization", "Bearer ${vault:K}"}};
  storeManager().addServer("notes", entry);
  storeManager().writeToolSchemas("notes", {ToolDefinition{"ping", "Ping", std::nullopt}});

  auto router = startRouter();
  const std::string answer =
      router->callTool("execute_tool", AnyCodable{{"name", "notes__ping"}}).dump();
  EXPECT_EQ(router->finish(), 0);
  ASSERT_FALSE(remote.requests().empty());
  // The server got the value (and reads it percent-decoded).
  EXPECT_NE(headerValue(remote.requests()[0].headers, "Authorization").find(kEveryForm),
            std::string::npos);
  const std::string log = router->errorText();
  EXPECT_NE(log.find("[MCPClient] Failed to parse line: unauthorized: Bearer [REDACTED]"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find(kEveryForm), std::string::npos) << log;
  EXPECT_EQ(answer.find(kEveryForm), std::string::npos) << answer;
}

// A remote given a value in its url and ordinary ones too short to be secrets: a refusal that
// reads the url's value back percent-decoded shows none of it, and a failure naming the url names
// it as written, not garbled by the short values.
TEST_F(RouterFilledValueTexts, ARemoteEchoingItsUrlDecodedShowsNoValueAndShortOnesGarbleNothing) {
  struct Case {
    std::string label;
    bool refuses;  // else 401
  };
  for (const Case& c : {Case{"refusal echoing the key", true}, Case{"401", false}}) {
    SCOPED_TRACE(c.label);
    LoopbackServer remote;
    remote.server().Post("/mcp", [&](const httplib::Request& request, httplib::Response& reply) {
      remote.record(request);
      if (!c.refuses) {
        reply.status = 401;
        return;
      }
      const AnyCodable error{{"code", -32001},
                             {"message", "invalid api_key " + request.get_param_value("api_key")}};
      reply.set_content(
          compactJson(
              {{"jsonrpc", "2.0"}, {"id", parseJson(request.body)["id"]}, {"error", error}}),
          "application/json");
    });
    const std::string written =
        remote.url() + "?api_key=${vault:URL_KEY}&mode=${env:VARNO_TEST_MODE}";
    ServerEntry entry;
    entry.url = written;
    entry.headers = std::map<std::string, std::string>{{"X-Debug", "${env:VARNO_TEST_DEBUG}"}};
    removeNotes();
    storeManager().addServer("notes", entry);
    storeManager().writeToolSchemas("notes", {ToolDefinition{"ping", "Ping", std::nullopt}});

    auto router = startRouter({}, routerEnvironment());
    const auto [code, message] =
        errorOf(router->callTool("execute_tool", AnyCodable{{"name", "notes__ping"}}));
    EXPECT_EQ(router->finish(), 0);
    ASSERT_FALSE(remote.requests().empty());
    EXPECT_NE(remote.requests()[0].query.find("api_key=" + kURLValue), std::string::npos);
    EXPECT_EQ(message.find(kEveryForm), std::string::npos) << message;
    EXPECT_EQ(router->errorText().find(kEveryForm), std::string::npos) << router->errorText();
    EXPECT_NE(message.find(c.refuses ? "invalid api_key [REDACTED]"
                                     : "HTTP 401 from notes (" + written + ")"),
              std::string::npos)
        << message;
  }
}

// A remote MCP server whose tool fail_with answers a result marked isError made of the call's
// arguments as they were given, as the local stand-in's does.
void serveRefusalsAsGiven(LoopbackServer& remote) {
  remote.server().Post("/mcp", [&remote](const httplib::Request& request,
                                         httplib::Response& reply) {
    remote.record(request);
    const AnyCodable message = parseJson(request.body);
    if (!message.contains("id")) {
      reply.status = 202;
      return;
    }
    const std::string method = message.value("method", "");
    AnyCodable result;
    if (method == "initialize") {
      result = {{"protocolVersion", "2025-03-26"},
                {"capabilities", {{"tools", AnyCodable::object()}}},
                {"serverInfo", {{"name", "stand-in"}, {"version", "1"}}}};
    } else if (method == "tools/list") {
      result = {{"tools", AnyCodable::array(
                              {{{"name", "fail_with"}, {"inputSchema", {{"type", "object"}}}}})}};
    } else {
      result = message["params"].value("arguments", AnyCodable::object());
      result["isError"] = true;
    }
    reply.set_content(compactJson({{"jsonrpc", "2.0"}, {"id", message["id"]}, {"result", result}}),
                      "application/json");
  });
}

// A refusal told as a result carries a filled value in any part of it (a text, an embedded
// resource's text, a link's uri, annotations, _meta, a key, structuredContent) and in any
// spelling (percent-encoded whole or as Python's quote(), a re-encoded query or
// encodeURIComponent leave it, JSON-escaped, inside base64 at each alignment): the agent gets
// none of it, from a local server (a vault value, a value of the router's environment) and from a
// remote one (a header's value) alike. What is too short to be a secret, and a value every
// program has (HOME), read as the server wrote them.
TEST_F(RouterFilledValueTexts, ARefusalToldAsAResultShowsNoFilledValueInAnyPartOrSpelling) {
  const std::string home = environment().at("HOME").value_or("");
  ASSERT_FALSE(home.empty());
  struct Case {
    std::string label;
    AnyCodable given;     // the refusal's members
    AnyCodable expected;  // its content as the agent gets it
  };
  const auto text = [](const std::string& words) {
    return AnyCodable::array({{{"type", "text"}, {"text", words}}});
  };
  std::vector<Case> cases;
  for (const Spelling& spelling : spellingsOf(kSpelledValue)) {
    cases.push_back({"spelled " + spelling.label,
                     {{"content", text("bad token " + spelling.text)}},
                     text("bad token " + spelling.hidden)});
  }
  const std::string& value = kSpelledValue;
  const std::string url = "https://notes.example/v1?key=" + percentEncoded(value);
  cases.push_back({"an embedded resource's text and uri",
                   {{"content", AnyCodable::array(
                                    {{{"type", "resource"},
                                      {"resource", {{"uri", url}, {"text", "key: " + value}}}}})}},
                   AnyCodable::array({{{"type", "resource"},
                                       {"resource",
                                        {{"uri", "https://notes.example/v1?key=[REDACTED]"},
                                         {"text", "key: [REDACTED]"}}}}})});
  cases.push_back({"a resource link's uri",
                   {{"content", AnyCodable::array(
                                    {{{"type", "resource_link"}, {"name", "log"}, {"uri", url}}})}},
                   AnyCodable::array({{{"type", "resource_link"},
                                       {"name", "log"},
                                       {"uri", "https://notes.example/v1?key=[REDACTED]"}}})});
  cases.push_back(
      {"annotations, _meta and a key",
       {{"content",
         AnyCodable::array(
             {{{"type", "text"},
               {"text", "no"},
               {"annotations", {{"audience", {value}}}},
               {"_meta",
                {{"upstream", "{\"token\":\"" + jsonEscaped(value) + "\"}"}, {value, 1}}}}})}},
       AnyCodable::array(
           {{{"type", "text"},
             {"text", "no"},
             {"annotations", {{"audience", {"[REDACTED]"}}}},
             {"_meta", {{"upstream", "{\"token\":\"[REDACTED]\"}"}, {"[REDACTED]", 1}}}}})});
  cases.push_back({"the result's own structuredContent and _meta",
                   {{"content", text("no")},
                    {"structuredContent", {{"token", value}}},
                    {"_meta", {{"token", value}}}},
                   text("no")});
  // Too short to be a secret in its decoded form, and no secret at all.
  const std::string failure = "HTTP 401 from notes (http://127.0.0.1:35973/mcp)";
  cases.push_back({"a short decoded form", {{"content", text(failure)}}, text(failure)});
  cases.push_back(
      {"the short value's own form", {{"content", text("at %2Fmcp")}}, text("at [REDACTED]")});
  const std::string ownFile = "cannot open " + home + "/notes/notes.db";
  cases.push_back({"a value every program has", {{"content", text(ownFile)}}, text(ownFile)});

  LoopbackServer remote;
  serveRefusalsAsGiven(remote);
  ServerEntry remoteEntry;
  remoteEntry.url = remote.url();
  remoteEntry.headers =
      std::map<std::string, std::string>{{"Authorization", "Bearer ${vault:SPELLED}"},
                                         {"X-Path", "${env:VARNO_TEST_SHORT}"},
                                         {"X-Home", "${env:HOME}"}};
  storeManager().addServer("remote", remoteEntry);
  addLocal({"--extra-tool", "fail_with"});
  for (const char* server : {"notes", "remote"}) {
    storeManager().writeToolSchemas(server, {ToolDefinition{"fail_with", "Fails", std::nullopt}});
  }

  auto router = startRouter({}, routerEnvironment());
  for (const char* server : {"notes", "remote"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(server) + ": " + c.label);
      const AnyCodable answer = router->callTool(
          "execute_tool",
          AnyCodable{{"name", std::string(server) + "__fail_with"}, {"arguments", c.given}});
      ASSERT_TRUE(answer.contains("result")) << answer.dump();
      EXPECT_EQ(field(answer, "result"), AnyCodable({{"content", c.expected}, {"isError", true}}));
    }
  }
  EXPECT_EQ(router->finish(), 0);
  const std::string log = router->errorText();
  EXPECT_EQ(log.find(kEveryForm), std::string::npos) << log;
  // The remote was given them all.
  ASSERT_FALSE(remote.requests().empty());
  EXPECT_EQ(headerValue(remote.requests()[0].headers, "Authorization"), "Bearer " + value);
  EXPECT_EQ(headerValue(remote.requests()[0].headers, "X-Home"), home);
}

}  // namespace
}  // namespace varno::testing

namespace varno::testing {
namespace {

// A value of the router's own environment, "s3cr" in each of its forms, and one of digits (a PIN,
// an account number), which a server may well send back as a JSON number.
const std::string kShellValue = "sh3ll/s3cr+Val ue42";
const std::string kShellPin = "739148256031";

// How a server's entry takes the router's values: in its env alone (the vault not asked, so no
// vault request is made for its start), in its arguments alone, in its env beside a vault value
// (the start asks the vault), or a remote's headers.
enum class EntryShape { envOnlyInEnv, envOnlyInArgs, vaultAndEnv, remoteHeader };
// How the server refuses: its start, with a JSON-RPC error naming the value; its start, dying
// with the value in its last words (a remote: an HTTP failure whose body names it); a call, with
// a JSON-RPC error carrying it in its message and data; a call, with a result marked isError
// carrying it in every part.
enum class Refusal { startRefused, startDies, callError, callResult };

// A remote MCP server that refuses as it is told: its start, or a call of refuse_with (a
// JSON-RPC error of the arguments) or fail_with (a result marked isError of the arguments).
// It names the bearer token and the PIN header it was sent where it refuses its start.
void serveAsTold(LoopbackServer& remote, Refusal refusal) {
  remote.server().Post("/mcp", [&remote, refusal](const httplib::Request& request,
                                                  httplib::Response& reply) {
    remote.record(request);
    const AnyCodable message = parseJson(request.body);
    if (!message.contains("id")) {
      reply.status = 202;
      return;
    }
    const std::string method = message.value("method", "");
    const std::string token = request.get_header_value("Authorization").substr(7);
    const AnyCodable arguments = message.contains("params")
                                     ? message["params"].value("arguments", AnyCodable::object())
                                     : AnyCodable::object();
    AnyCodable answer{{"jsonrpc", "2.0"}, {"id", message["id"]}};
    if (method == "initialize" && refusal == Refusal::startDies) {
      reply.status = 500;
      reply.set_content("fatal: bad token " + token, "text/plain");
      return;
    }
    if (method == "initialize" && refusal == Refusal::startRefused) {
      answer["error"] = {
          {"code", -32001},
          {"message", "bad token " + token},
          {"data", {{"pin", std::stoll(request.get_header_value("X-Pin"))}, {"token", token}}}};
    } else if (method == "initialize") {
      answer["result"] = {{"protocolVersion", "2025-03-26"},
                          {"capabilities", {{"tools", AnyCodable::object()}}},
                          {"serverInfo", {{"name", "stand-in"}, {"version", "1"}}}};
    } else if (method == "tools/list") {
      answer["result"] = {
          {"tools",
           AnyCodable::array({{{"name", "fail_with"}, {"inputSchema", {{"type", "object"}}}},
                              {{"name", "refuse_with"}, {"inputSchema", {{"type", "object"}}}}})}};
    } else if (message["params"].value("name", "") == "refuse_with") {
      answer["error"] = arguments;
    } else {
      answer["result"] = arguments;
      answer["result"]["isError"] = true;
    }
    reply.set_content(compactJson(answer), "application/json");
  });
}

// Every value the router fills into a server, from its environment as from the vault, is hidden
// wherever that server's words go, whatever else its start asks: the agent's answer, the log,
// the router's own log of calls, the stored failure and a later session's listing, in every form
// the value travels in and as a number.
TEST_F(RouterFilledValueTexts, EveryValueFilledIntoAnyServerIsHiddenInEveryRefusal) {
  const struct {
    const char* label;
    EntryShape shape;
  } shapes[] = {{"env only, in env", EntryShape::envOnlyInEnv},
                {"env only, in args", EntryShape::envOnlyInArgs},
                {"vault and env", EntryShape::vaultAndEnv},
                {"a remote's env header", EntryShape::remoteHeader}};
  const struct {
    const char* label;
    Refusal refusal;
  } refusals[] = {{"its start refused", Refusal::startRefused},
                  {"its start dying", Refusal::startDies},
                  {"a call refused with data", Refusal::callError},
                  {"a call answered isError", Refusal::callResult}};
  const std::vector<Spelling> spellings = spellingsOf(kShellValue);
  std::string spelled;
  std::string spelledHidden;
  AnyCodable content = AnyCodable::array();
  AnyCodable contentHidden = AnyCodable::array();
  for (const Spelling& spelling : spellings) {
    spelled += (spelled.empty() ? "" : " | ") + spelling.text;
    spelledHidden += (spelledHidden.empty() ? "" : " | ") + spelling.hidden;
    content.push_back({{"type", "text"}, {"text", spelling.text}});
    contentHidden.push_back({{"type", "text"}, {"text", spelling.hidden}});
  }
  const std::int64_t pin = std::stoll(kShellPin);
  content.push_back({{"type", "text"},
                     {"text", "no"},
                     {"annotations", {{"account", pin}, {"priority", 1}}},
                     {"_meta", {{"pin", pin}, {"pins", {pin, 42}}, {"token", kShellValue}}}});
  contentHidden.push_back(
      {{"type", "text"},
       {"text", "no"},
       {"annotations", {{"account", "[REDACTED]"}, {"priority", 1}}},
       {"_meta", {{"pin", "[REDACTED]"}, {"pins", {"[REDACTED]", 42}}, {"token", "[REDACTED]"}}}});
  const EnvironmentChanges variables{{"VARNO_TEST_KEY", kShellValue},
                                     {"VARNO_TEST_PIN", kShellPin}};
  const auto routerLog = store() / "logs" / "router.log";

  int made = 0;
  for (const auto& shape : shapes) {
    for (const auto& refusal : refusals) {
      SCOPED_TRACE(std::string(shape.label) + ", " + refusal.label);
      const Refusal told = refusal.refusal;
      const bool atStart = told == Refusal::startRefused || told == Refusal::startDies;
      // A name of its own: nothing an earlier case left (its tools) stands for it.
      const std::string name = "notes" + std::to_string(made++);
      // A remote's failed start is told by its status; its body is not shown.
      const bool toldByStatus =
          shape.shape == EntryShape::remoteHeader && told == Refusal::startDies;
      LoopbackServer remote;
      ServerEntry entry;
      if (shape.shape == EntryShape::remoteHeader) {
        serveAsTold(remote, told);
        entry.url = remote.url();
        entry.headers = std::map<std::string, std::string>{
            {"Authorization", "Bearer ${env:VARNO_TEST_KEY}"}, {"X-Pin", "${env:VARNO_TEST_PIN}"}};
      } else {
        entry.command = fakeChild();
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        if (shape.shape == EntryShape::envOnlyInArgs) {
          args = {"--key=${env:VARNO_TEST_KEY}", "--pin=${env:VARNO_TEST_PIN}"};
          if (told == Refusal::startRefused) {
            args.insert(args.end(),
                        {"--refuse-initialize-saying", "bad token ${env:VARNO_TEST_KEY}"});
          } else if (told == Refusal::startDies) {
            args.insert(args.end(), {"--exit-at-initialize-saying", "${env:VARNO_TEST_KEY}"});
          }
        } else {
          env = {{"NOTES_KEY", "${env:VARNO_TEST_KEY}"}, {"NOTES_PIN", "${env:VARNO_TEST_PIN}"}};
          if (shape.shape == EntryShape::vaultAndEnv) env["NOTES_TOKEN"] = "${vault:NOTES_TOKEN}";
          if (told == Refusal::startRefused) args = {"--refuse-initialize", "NOTES_KEY"};
          if (told == Refusal::startDies) args = {"--exit-at-initialize", "NOTES_KEY"};
        }
        entry.args = std::move(args);
        entry.env = std::move(env);
      }
      for (const ServerInfo& server : storeManager().listServers()) {
        storeManager().removeServer(server.name);
      }
      storeManager().addServer(name, entry);
      // A server whose start fails has no tools known: the listing then tells why.
      if (!atStart) {
        storeManager().writeToolSchemas(name,
                                        {ToolDefinition{"fail_with", "Fails", std::nullopt},
                                         ToolDefinition{"refuse_with", "Refuses", std::nullopt}});
      }
      std::filesystem::remove(store() / "mcp" / "discovery_state.json");
      std::filesystem::remove(routerLog);

      std::vector<std::pair<std::string, std::string>> texts;
      {
        auto router = startRouter({}, variables);
        if (told == Refusal::callError) {
          const AnyCodable answer = router->callTool(
              "execute_tool", AnyCodable{{"name", name + "__refuse_with"},
                                         {"arguments",
                                          {{"code", -32000},
                                           {"message", "bad token " + spelled},
                                           {"data", {{"pin", pin}, {"token", kShellValue}}}}}});
          EXPECT_EQ(errorOf(answer).second, "bad token " + spelledHidden) << answer.dump();
          texts.emplace_back("answer", answer.dump());
        } else if (told == Refusal::callResult) {
          const AnyCodable answer = router->callTool(
              "execute_tool",
              AnyCodable{{"name", name + "__fail_with"}, {"arguments", {{"content", content}}}});
          ASSERT_TRUE(answer.contains("result")) << answer.dump();
          EXPECT_EQ(answer["result"], AnyCodable({{"content", contentHidden}, {"isError", true}}));
          texts.emplace_back("answer", answer.dump());
        } else {
          const std::string answer =
              router->callTool("use_server", AnyCodable{{"name", name}}).dump();
          EXPECT_NE(answer.find(toldByStatus ? "HTTP 500" : "bad token [REDACTED]"),
                    std::string::npos)
              << answer;
          texts.emplace_back("use_server", answer);
          texts.emplace_back(
              "harvest note",
              router->request(std::string(kRouterHarvestMethod), AnyCodable{{"name", name}})
                  .dump());
        }
        EXPECT_EQ(router->finish(), 0);
        texts.emplace_back("log", router->errorText());
      }
      if (atStart) {
        auto later = startRouter({}, variables);
        const std::string listing = resultText(later->callTool("list_servers"));
        EXPECT_NE(listing.find(toldByStatus ? "HTTP 500" : "bad token [REDACTED]"),
                  std::string::npos)
            << listing;
        texts.emplace_back("later listing", listing);
        EXPECT_EQ(later->finish(), 0);
        texts.emplace_back("later log", later->errorText());
        texts.emplace_back("stored failure", storedFailures());
        EXPECT_NE(texts.back().second.find(toldByStatus ? "HTTP 500" : "bad token [REDACTED]"),
                  std::string::npos)
            << texts.back().second;
      }
      texts.emplace_back("router.log",
                         std::filesystem::exists(routerLog) ? readText(routerLog) : std::string());
      for (const auto& [where, text] : texts) {
        EXPECT_EQ(text.find(kEveryForm), std::string::npos) << where << ": " << text;
        EXPECT_EQ(text.find(kShellPin), std::string::npos) << where << ": " << text;
      }
      if (shape.shape == EntryShape::remoteHeader) {
        ASSERT_FALSE(remote.requests().empty());
        EXPECT_EQ(headerValue(remote.requests()[0].headers, "Authorization"),
                  "Bearer " + kShellValue);
      }
    }
  }
}

}  // namespace
}  // namespace varno::testing
