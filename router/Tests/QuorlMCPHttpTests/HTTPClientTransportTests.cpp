/*
 * Exercises the HTTP client transport against real loopback sockets: what it posts, how it turns
 * reply bodies into stream messages, and how it fails. Each test registers handlers on a local
 * server, starts a transport that returns a message stream, sends JSON-RPC text and then compares
 * the stream, the recorded requests or the text of the error. Two kinds of failure are kept apart:
 * an MCPError of kind connectionFailed and an HTTPRequestError with a kind of its own. Blocking
 * reads go through a helper with a time limit, and the time-limit tests shorten the transport's
 * limits so that they end quickly.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "QuorlMCP/Client/MCPError.hpp"
#include "QuorlMCP/Http/HTTPClientTransport.hpp"
#include "QuorlMCP/Http/HTTPExchange.hpp"
#include "QuorlMCP/Http/HTTPRequestError.hpp"
#include "QuorlMCP/Messages/JSONRPCMessages.hpp"
#include "QuorlMCP/Vault/UnresolvedSecretsError.hpp"
#include "QuorlMCPStore/Files/FdIO.hpp"
#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "VarnoTestSupport/FakeVaultBroker.hpp"
#include "VarnoTestSupport/JsonFields.hpp"
#include "VarnoTestSupport/LoopbackServer.hpp"
#include "VarnoTestSupport/ScopedEnvironment.hpp"
#include "VarnoTestSupport/TemporaryHome.hpp"

namespace varno {
namespace {

using testing::field;

using namespace std::chrono_literals;
using testing::headerValue;
using testing::LoopbackServer;
using testing::threadCount;

// Has no id, so no answer is due to it; the tests use it where a send must not lead to a failure
// reply on the stream.
constexpr char kNotification[] = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";
constexpr char kRequest[] = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})";
// Carries the id of kRequest, which is what makes it count as that request's answer. A body with
// another id, such as 7, does not.
constexpr char kReply[] = R"({"jsonrpc":"2.0","id":1,"result":{"tools":[]}})";

// The next message, or nothing once the stream has ended. A stream that stays silent fails the
// test instead of hanging it.
std::optional<std::string> nextMessage(MessageStream& stream) {
  // The read runs on its own thread because next() blocks and takes no time limit here.
  auto pending = std::async(std::launch::async, [&] { return stream.next(); });
  if (pending.wait_for(20s) != std::future_status::ready) {
    ADD_FAILURE() << "neither a message nor the end of the stream came";
    // Ending the stream releases the blocked next(). Without it the get() below, and the future's
    // destructor too, would wait for the reading thread for good. ADD_FAILURE only marks the test,
    // so the caller still gets a value back.
    stream.finish();
  }
  return pending.get();
}

// What send() threw as a connection failure: its text, or a note that it threw otherwise.
std::string connectionFailure(const std::function<void()>& call) {
  try {
    call();
  } catch (const MCPError& error) {
    if (error.kind() != MCPError::Kind::connectionFailed) return "other MCPError";
    // Callers compare only the payload, so the full description is checked here once for all of
    // them: the fixed prefix followed by that payload.
    EXPECT_EQ(error.description(), "MCP connection failed: " + error.payload());
    return error.payload();
  } catch (const std::exception& error) {
    // Any other exception becomes text that matches no expected payload, so a wrong error type
    // shows up in the comparison with its own words.
    return std::string("other error: ") + error.what();
  }
  return "no error";
}

// The kind of HTTPRequestError the call threw, or nothing when it returned normally. Another
// exception type is not caught and fails the test that made the call.
std::optional<HTTPRequestError::Kind> requestFailure(const std::function<void()>& call) {
  try {
    call();
  } catch (const HTTPRequestError& error) {
    return error.kind();
  }
  return std::nullopt;
}

// Answers the way the broker would with one secret, TOKEN, in the vault.
std::optional<std::string> fakeVault(const std::string& name) {
  // TOKEN is the one name with a value; nothing returned for the others stands for a secret the
  // vault lacks.
  if (name == "TOKEN") return "s3cret";
  return std::nullopt;
}

// Gives each test its own home, loopback server and count of secret lookups. Handlers and lookups
// capture the fixture by pointer, so a transport made here must not be used after the test's
// fixture is gone.
class HTTPClientTransportTest : public ::testing::Test {
 protected:
  // An empty url means the server's default endpoint. The lookup set in the options takes the
  // place of the vault broker, so tests built on this need no broker socket and can tell from
  // resolverCalls_ how often a secret was asked for.
  std::unique_ptr<HTTPClientTransport> makeTransport(
      std::map<std::string, std::string> headers = {}, HTTPTimeLimits limits = {},
      std::string url = "") {
    HTTPClientTransport::Options options;
    options.limits = limits;
    options.lookUpSecret = [this](const std::string& name) {
      ++resolverCalls_;
      return fakeVault(name);
    };
    return std::make_unique<HTTPClientTransport>("remote-one", url.empty() ? server_.url() : url,
                                                 std::move(headers), std::move(options));
  }

  // Replies with `body` of `contentType` to POSTs on `path`.
  void answer(const std::string& path, std::string contentType, std::string body) {
    // The handler copies the content type and body because it runs after answer() has returned. It
    // records the request before replying, so a test may check requests() once send() is back.
    server_.server().Post(path, [this, contentType, body](const httplib::Request& request,
                                                          httplib::Response& response) {
      server_.record(request);
      response.set_content(body, contentType.c_str());
    });
  }

  // The total limit is 25 times the idle limit, so a stalled reply meets the 400 ms limits long
  // before the 10 s one. A test of the total limit has to lower it.
  static HTTPTimeLimits quickLimits() {
    HTTPTimeLimits limits;
    limits.request = 400ms;
    limits.idle = 400ms;
    limits.total = 10s;
    return limits;
  }

  // Declared before the server, so it is set up first and removed last. The broker test puts its
  // socket in this home's agent directory, where the transport looks for it.
  testing::TemporaryHome home_{testing::separateAgentHome()};
  LoopbackServer server_;
  std::atomic<int> resolverCalls_ = 0;
};

// Walks one transport through its states: send before start fails, a second start fails without
// harming the first, and close ends the stream and goes back to the state before start.
TEST_F(HTTPClientTransportTest, StartsOnceUntilClosedAndSendsOnlyWhileStarted) {
  answer("/mcp", "application/json", kReply);
  auto transport = makeTransport();
  EXPECT_EQ(connectionFailure([&] { transport->send(kRequest); }), "Transport not started");

  auto stream = transport->start();
  EXPECT_EQ(connectionFailure([&] { transport->start(); }), "Transport already started");
  transport->send(kRequest);
  EXPECT_EQ(nextMessage(*stream), kReply);

  // Closing ends the stream for its reader and makes send fail with the same text as before the
  // first start. The second close below has nothing left to do and must not throw.
  transport->close();
  EXPECT_EQ(nextMessage(*stream), std::nullopt);
  EXPECT_EQ(connectionFailure([&] { transport->send(kRequest); }), "Transport not started");
  transport->close();

  // A closed transport can start again. Messages then arrive on the stream the new start returned,
  // not on the old one, which has ended.
  auto again = transport->start();
  transport->send(kRequest);
  EXPECT_EQ(nextMessage(*again), kReply);
}

TEST_F(HTTPClientTransportTest, PostsTheMessageWithBuiltInAndConfiguredHeaders) {
  server_.server().Post("/mcp",
                        [this](const httplib::Request& request, httplib::Response& response) {
                          server_.record(request);
                          response.status = 202;
                        });
  // The lower-case accept must replace the built-in Accept header instead of joining it, so the
  // checks below look for exactly one header of each name. X-Plain opens a reference but never
  // closes it, so it must go out unchanged and cause no lookup.
  auto transport = makeTransport({{"accept", "application/json"},
                                  {"Authorization", "Bearer ${vault:TOKEN}"},
                                  {"X-Plain", "${vault:"}});
  transport->start();
  EXPECT_EQ(resolverCalls_, 1);  // each reference once, when the transport starts
  transport->send(kNotification);
  // A larger body goes out at once too, without asking the server to confirm it first.
  const std::string large =
      R"({"jsonrpc":"2.0","method":"notifications/message","params":{"data":")" +
      std::string(100000, 'x') + R"("}})";
  // The body is over 100,000 bytes because libcurl can add an Expect: 100-continue header to
  // larger POSTs and hold the body back until the server agrees or a wait runs out. The last check
  // of this test is that no such header was sent.
  transport->send(large);
  // Still one lookup after two sends: the value found at start is kept and used again for each
  // request.
  EXPECT_EQ(resolverCalls_, 1);

  ASSERT_EQ(server_.requests().size(), 2u);
  const auto request = server_.requests().front();
  EXPECT_EQ(request.body, kNotification);
  const std::multimap<std::string, std::string> expected = {
      {"Content-Type", "application/json"},
      {"Accept", "application/json"},
      {"Authorization", "Bearer s3cret"},
      {"X-Plain", "${vault:"},  // no closing brace: plain text
  };
  for (const auto& [name, value] : expected) {
    EXPECT_EQ(request.headers.count(name), 1u) << name;
    EXPECT_EQ(headerValue(request.headers, name), value) << name;
  }
  // The server has given no session id, so the header is left out altogether.
  EXPECT_EQ(request.headers.count("Mcp-Session-Id"), 0u);
  EXPECT_EQ(server_.requests().back().body, large);
  EXPECT_EQ(server_.requests().back().headers.count("Expect"), 0u);
}

TEST_F(HTTPClientTransportTest, ResolvesHeaderValuesThroughTheVaultBrokerWhenStarted) {
  answer("/mcp", "application/json", kReply);
  // SPLIT holds a line break followed by what would read as a second header. It is used at the end
  // of the test to show that a resolved secret is checked like a value written in the
  // configuration.
  const std::map<std::string, std::string> secrets = {{"TOKEN", "s3cret"},
                                                      {"SPLIT", "s3cret\r\nX-Injected: 1"}};
  testing::FakeVaultBroker broker(
      home_.agentHome() / "vault-broker.sock",
      [&secrets](const AnyCodable& request) -> std::optional<std::string> {
        const auto found = secrets.find(request.value("name", ""));
        if (found == secrets.end()) {
          return compactJson({{"status", "absent"}, {"reason", "no such secret"}});
        }
        return compactJson({{"status", "ok"}, {"value", found->second}});
      });
  // Built without the fixture's lookup option, so the reference goes to the broker over its socket
  // instead of to fakeVault.
  HTTPClientTransport transport("remote-one", server_.url(),
                                {{"Authorization", "Bearer ${vault:TOKEN}"}});
  transport.start();
  // The lookup has finished by the time start() returns, so the broker's log can be read at once.
  // It names the operation, the server entry that asks and the secret.
  const auto asked = broker.requests();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(field(asked[0], "op"), "resolve");
  EXPECT_EQ(field(asked[0], "server"), "remote-one");
  EXPECT_EQ(field(asked[0], "name"), "TOKEN");

  transport.send(kRequest);
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(headerValue(server_.requests()[0].headers, "Authorization"), "Bearer s3cret");

  // A reference the broker does not resolve: the transport does not start, and no request
  // carries the reference's text.
  HTTPClientTransport missing("remote-one", server_.url(),
                              {{"Authorization", "Bearer ${vault:TOKEN}"},
                               {"X-Missing", "${vault:MISSING}"},
                               {"X-Gone", "${vault:GONE}"}});
  try {
    // TOKEN does resolve here, yet start() must fail as a whole. The error lists only the two
    // names that did not resolve, each with its reason.
    missing.start();
    ADD_FAILURE() << "started with an unresolved reference";
  } catch (const UnresolvedSecretsError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Server \"remote-one\" aborted: the following secret reference(s) could not be "
              "resolved: GONE (no secret of that name in the Vault), MISSING (no secret of that "
              "name in the Vault). Nothing was sent to the server.");
  }
  // One request came from the first transport and three from this one: TOKEN, GONE and MISSING.
  // Stopping at the first missing name would leave the count lower and the error would name just
  // one of them.
  EXPECT_EQ(broker.requests().size(), 4u) << "every reference is asked before deciding";
  EXPECT_EQ(connectionFailure([&] { missing.send(kRequest); }), "Transport not started");
  // The one request is the first transport's; the failed start added none.
  EXPECT_EQ(server_.requests().size(), 1u);

  // A secret that would split the header never reaches the wire.
  HTTPClientTransport split("remote-one", server_.url(), {{"X-Token", "${vault:SPLIT}"}});
  // Starting succeeds because the broker does have this secret. The line break is found when the
  // request is built, so it is send() that fails.
  split.start();
  const std::string failure = connectionFailure([&] { split.send(kRequest); });
  // The error has to name the header so that the user can find it, but must not show any part of
  // the secret's value.
  EXPECT_NE(failure.find("X-Token"), std::string::npos) << failure;
  EXPECT_EQ(failure.find("s3cret"), std::string::npos) << failure;
  EXPECT_EQ(server_.requests().size(), 1u);
}

// A header naming a variable the router does not have must not go out with the reference's
// text in it: nothing is sent, and the vault is not asked for the entry's other secrets.
TEST_F(HTTPClientTransportTest, AVariableTheRouterDoesNotHaveSendsNothing) {
  answer("/mcp", "application/json", kReply);
  // The variables are removed explicitly so that a value in the environment the tests run in
  // cannot make a reference resolve.
  testing::ScopedEnvironment environment;
  environment.unset("PEER_BEARER");
  environment.unset("PEER_OTHER");
  environment.set("PEER_SET", "set");
  // In the first case only the unset variable is named, not PEER_SET. In the second PEER_OTHER is
  // met first and used twice, yet the text reads PEER_BEARER, PEER_OTHER: the names are listed in
  // order and without repeats, and the wording turns to the plural.
  const std::vector<std::pair<std::map<std::string, std::string>, std::string>> cases = {
      {{{"Authorization", "Bearer ${env:PEER_BEARER}"}, {"X-Set", "${env:PEER_SET}"}},
       "Server \"remote-one\" aborted: the environment variable PEER_BEARER is not set for the "
       "router. Nothing was sent to the server."},
      {{{"Authorization", "Bearer ${env:PEER_OTHER}"},
        {"X-Token", "${vault:TOKEN}"},
        {"X-Both", "${env:PEER_BEARER}:${env:PEER_OTHER}"}},
       "Server \"remote-one\" aborted: the environment variables PEER_BEARER, PEER_OTHER are not "
       "set for the router. Nothing was sent to the server."},
  };
  for (const auto& [headers, expected] : cases) {
    auto transport = makeTransport(headers);
    try {
      transport->start();
      ADD_FAILURE() << "started with an unset variable";
    } catch (const UnresolvedSecretsError& error) {
      EXPECT_EQ(std::string(error.what()), expected);
    }
    EXPECT_EQ(connectionFailure([&] { transport->send(kRequest); }), "Transport not started");
  }
  // The second case also holds a vault reference. No lookup happened, so the environment variables
  // are checked before the vault is asked.
  EXPECT_EQ(resolverCalls_, 0);
  EXPECT_TRUE(server_.requests().empty());

  // Once the router has the variable, its value goes out in the reference's place.
  environment.set("PEER_BEARER", "peer-token");
  // The environment is read when a transport starts, so a variable set just before is picked up
  // without any other step.
  auto transport = makeTransport({{"Authorization", "Bearer ${env:PEER_BEARER}"}});
  auto stream = transport->start();
  transport->send(kRequest);
  EXPECT_EQ(nextMessage(*stream), kReply);
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(headerValue(server_.requests()[0].headers, "Authorization"), "Bearer peer-token");
}

// Five notifications go out in turn, and each must carry the newest id that the replies before it
// had set. A reply without an id leaves the old one in place.
TEST_F(HTTPClientTransportTest, KeepsTheLatestSessionIdFromAnyResponse) {
  // Per reply: the session id it sets (empty for none) and its status.
  const std::vector<std::pair<std::string, int>> replies = {
      {"first", 200}, {"", 202}, {"second", 202}, {"third", 404}, {"", 202}};
  // Atomic because the handler runs on the server's threads. A sixth request would make at() throw
  // instead of reading past the list.
  std::atomic<std::size_t> index = 0;
  server_.server().Post("/mcp", [&](const httplib::Request& request, httplib::Response& response) {
    server_.record(request);
    const auto& [sessionId, status] = replies.at(index++);
    if (!sessionId.empty()) response.set_header("mcp-session-id", sessionId);
    response.status = status;
    if (status == 200) response.set_content(kReply, "application/json");
  });
  auto transport = makeTransport();
  auto stream = transport->start();
  for (std::size_t i = 0; i < replies.size(); ++i) {
    try {
      transport->send(kNotification);
    } catch (const MCPError&) {
      // Only the 404 may throw. Its headers still count: the id it carried, third, must be used by
      // the request that follows.
      EXPECT_EQ(replies[i].second, 404);
    }
  }
  EXPECT_EQ(transport->sessionId(), "third");

  // Traced through the replies: nothing is known for the first request, first serves the next two
  // because the second reply sets no id, second comes from the third reply, and third from the
  // 404.
  const std::vector<std::string> sent = {"", "first", "first", "second", "third"};
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(headerValue(requests[i].headers, "Mcp-Session-Id"), sent[i]) << "request " << i;
  }
  transport->close();
  EXPECT_EQ(transport->sessionId(), "third");  // closing sends nothing and keeps the id
}

// A client answers a reply as soon as it reads it off the stream (the initialized notification
// right after the initialize reply), often before the thread that sent the request has woken:
// the session must already be known then, or the next request goes out without it.
TEST_F(HTTPClientTransportTest, TheSessionIsKnownBeforeItsFirstReplyIsRead) {
  server_.server().Post("/mcp", [&](const httplib::Request& request, httplib::Response& response) {
    server_.record(request);
    response.set_header("mcp-session-id", "s-1");
    response.set_content(kReply, "application/json");
  });
  // On one processor the loop's thread reads the reply before the woken sender runs, which is
  // the order that lost the session; the threads the transport makes inherit the pinning.
  cpu_set_t allowed;
  // The mask is saved so that it can be put back. Pinning applies to the calling thread and is
  // inherited by threads it creates afterwards, so it has to come before the loop makes its
  // transports.
  ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(::sched_getcpu(), &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  // A destructor restores the mask, so it also happens when an ASSERT below returns from the test
  // early; later tests on this thread would otherwise run on one processor.
  struct RestoreAffinity {
    cpu_set_t set;
    ~RestoreAffinity() { ::sched_setaffinity(0, sizeof set, &set); }
  } restore{allowed};

  // The order of the threads is a matter of scheduling, so one good round shows little; each round
  // uses a new transport that knows no session yet.
  for (int round = 0; round < 20; ++round) {
    auto transport = makeTransport();
    auto stream = transport->start();
    std::promise<std::optional<std::string>> seen;
    std::atomic<bool> first = true;
    stream->setConsumer([&](std::optional<std::string> message) {
      // The session is read inside the consumer, at the moment the reply is delivered. The
      // exchange lets only the first message set the promise, since setting it twice would throw,
      // and the end of the stream comes as an empty message and is ignored.
      if (message && first.exchange(false)) seen.set_value(transport->sessionId());
    });
    auto sessionAtTheReply = seen.get_future();
    // Sending on its own thread lets the consumer get the reply while send() may still be on its
    // way back, which is the case under test.
    std::thread sender([&] { transport->send(kRequest); });
    const bool replied = sessionAtTheReply.wait_for(20s) == std::future_status::ready;
    // Closing first cancels a send that is still waiting, so the join cannot hang. Both come
    // before the ASSERT because returning with a joinable thread would end the whole process.
    transport->close();
    sender.join();
    ASSERT_TRUE(replied) << "round " << round;
    EXPECT_EQ(sessionAtTheReply.get(), "s-1") << "round " << round;
  }
}

// Checks how bodies are cut into messages. A JSON body is one message, trimmed and with its line
// breaks turned into spaces; an event stream gives one message for each event that has data.
TEST_F(HTTPClientTransportTest, YieldsEveryMessageOfJsonAndEventStreamBodies) {
  const std::string pretty = "\n{\n  \"jsonrpc\": \"2.0\",\n  \"id\": 1,\n  \"result\": {}\n}\n\n";
  struct Case {
    const char* path;
    const char* contentType;
    std::string body;
    std::vector<std::string> messages;
  };
  // The less obvious cases: a lone carriage return ends a line, so two of them end an event. The
  // media type is matched without regard to case or its charset. Comment lines give nothing, and
  // two data lines are joined by a line break that then becomes a space. A last event without its
  // blank line still counts when the body ends normally. Text that is not JSON is passed on
  // trimmed, and a blank body gives no message.
  const std::vector<Case> cases = {
      {"/pretty",
       "application/json",
       pretty,
       {R"({   "jsonrpc": "2.0",   "id": 1,   "result": {} })"}},
      {"/cr-only",
       "text/event-stream",
       "event: message\rid: 1\rdata: {\"id\":1}\r\rdata: {\"id\":2}\r\r",
       {R"({"id":1})", R"({"id":2})"}},
      {"/multi-line",
       "Text/Event-Stream; charset=utf-8",
       ": a comment\r\ndata: {\"jsonrpc\":\"2.0\",\r\ndata: \"id\":1}\r\n\r\n",
       {R"({"jsonrpc":"2.0", "id":1})"}},
      {"/no-final-blank-line",
       "text/event-stream",
       "data: {\"id\":1}\n\ndata: {\"id\":2}",
       {R"({"id":1})", R"({"id":2})"}},
      {"/not-json", "text/plain", "  hello\n", {"hello"}},
      {"/blank", "application/json", " \n ", {}},
  };
  answer("/marker", "application/json", R"({"marker":true})");
  for (const auto& c : cases) answer(c.path, c.contentType, c.body);

  for (const auto& c : cases) {
    auto transport = makeTransport({}, {}, server_.url(c.path));
    auto stream = transport->start();
    transport->send(kRequest);
    std::vector<std::string> messages;
    // Reads just as many messages as the case expects, so a correct body never makes the test wait
    // for one that will not come.
    for (std::size_t i = 0; i < c.messages.size(); ++i) {
      if (auto message = nextMessage(*stream)) messages.push_back(*message);
    }
    EXPECT_EQ(messages, c.messages) << c.path;
    if (c.path == std::string("/pretty")) {
      // With its line breaks gone, the indented document must still decode as a single JSON-RPC
      // line.
      EXPECT_NO_THROW(JSONRPCMessage::decodeLine(messages.at(0)));
    }
    // Nothing more came from that body: the next message is the reply to another POST.
    transport->close();
    auto marker = makeTransport({}, {}, server_.url("/marker"));
    auto markerStream = marker->start();
    marker->send(kRequest);
    EXPECT_EQ(nextMessage(*markerStream), R"({"marker":true})") << c.path;
  }
}

// The error a reply that holds no answer turns into, for the request with id 1.
std::string failureReplyText(const std::optional<std::string>& message) {
  // Returns the error's message only for an error reply to id 1. Everything else, the end of the
  // stream included, becomes a description that cannot equal an expected message, so a failed
  // comparison tells what arrived instead.
  if (!message) return "the stream ended";
  try {
    const JSONRPCMessage decoded = JSONRPCMessage::decodeLine(*message);
    const auto* response = decoded.response();
    // The null check comes first because a message that is not a response, such as a notification,
    // has none to look into.
    if (response == nullptr || !(response->id == JSONRPCID(1)) || !response->error) {
      return "not an error reply to 1: " + *message;
    }
    return response->error->message;
  } catch (const std::exception&) {
    return "not JSON-RPC: " + *message;
  }
}

// A caller waiting for id 1 would wait for good if the body held no answer. So once the body has
// been read to its end, the transport itself puts an error reply with that id on the stream.
TEST_F(HTTPClientTransportTest, ABodyReadToItsEndWithoutTheAnswerFailsTheRequest) {
  const std::string expected = "remote-one answered the request without a JSON-RPC response";
  struct Case {
    const char* path;
    const char* contentType;
    std::string body;
    std::vector<std::string> passedOn;  // what the stream carries before the failure
  };
  const std::vector<Case> cases = {
      {"/text", "text/plain", "Service Unavailable", {"Service Unavailable"}},
      {"/empty", "application/json", "", {}},
      {"/other-id",
       "application/json",
       R"({"jsonrpc":"2.0","id":7,"result":{}})",
       {R"({"jsonrpc":"2.0","id":7,"result":{}})"}},
      {"/events-without-answer",
       "text/event-stream",
       "data: {\"jsonrpc\":\"2.0\",\"method\":\"notifications/progress\"}\n\n",
       {R"({"jsonrpc":"2.0","method":"notifications/progress"})"}},
  };
  for (const auto& c : cases) answer(c.path, c.contentType, c.body);
  for (const auto& c : cases) {
    auto transport = makeTransport({}, {}, server_.url(c.path));
    auto stream = transport->start();
    transport->send(kRequest);
    // What the body did hold is passed on first, in order, and the failure follows it. For the
    // body with id 7, the reader sees that reply and then the error for id 1.
    for (const std::string& message : c.passedOn) EXPECT_EQ(nextMessage(*stream), message);
    EXPECT_EQ(failureReplyText(nextMessage(*stream)), expected) << c.path;
  }

  // An answered request gets nothing more; neither does a notification.
  answer("/answered", "text/event-stream", std::string("data: ") + kReply + "\n\n");
  // This body does answer id 1, so no failure reply may show up between the three replies. The
  // send in the middle is a notification: its body is delivered as well, but nothing is owed to
  // it.
  auto transport = makeTransport({}, {}, server_.url("/answered"));
  auto stream = transport->start();
  transport->send(kRequest);
  transport->send(kNotification);
  transport->send(kRequest);
  EXPECT_EQ(nextMessage(*stream), kReply);
  EXPECT_EQ(nextMessage(*stream), kReply);
  EXPECT_EQ(nextMessage(*stream), kReply);  // the notification's body is read as it comes
  transport->close();
  EXPECT_EQ(nextMessage(*stream), std::nullopt);
}

// Sends a body past the limit in both forms, a plain document and a single event. The reader must
// get an error reply for its request, while the stream stays open for others.
TEST_F(HTTPClientTransportTest, AReplyPastTheSizeLimitFailsItsRequestAndTheSessionGoesOn) {
  // One byte over the limit is already too much.
  const std::size_t tooLarge = HTTPExchange::kMaxReplyBytes + 1;
  // Streams `prefix` and then 'x' until `tooLarge` bytes have gone, in 1 MiB chunks.
  auto huge = [tooLarge](std::string prefix) {
    return [tooLarge, prefix](size_t offset, httplib::DataSink& sink) {
      // The offset counts the bytes sent so far, prefix included. With the 16 MiB the error texts
      // name, the prefix and sixteen chunks end one byte short of this bound, so a seventeenth
      // chunk goes out and the body ends well past the limit.
      if (offset >= tooLarge + prefix.size()) {
        sink.done();
        return true;
      }
      // The prefix goes out alone first. With the opening brace the rest is one document that
      // never closes; with the data field name it is one event line that never ends.
      if (offset == 0) return sink.write(prefix.data(), prefix.size());
      const std::string chunk(1024 * 1024, 'x');
      return sink.write(chunk.data(), chunk.size());
    };
  };
  server_.server().Post("/document", [&](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("application/json", huge("{"));
  });
  server_.server().Post("/event", [&](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("text/event-stream", huge("data: "));
  });
  answer("/mcp", "application/json", kReply);
  for (const auto& [path, expected] : std::vector<std::pair<std::string, std::string>>{
           {"/document", "remote-one sent a reply larger than 16 MiB"},
           {"/event", "remote-one sent an event larger than 16 MiB"}}) {
    auto transport = makeTransport({}, {}, server_.url(path));
    auto stream = transport->start();
    transport->send(kRequest);
    EXPECT_EQ(failureReplyText(nextMessage(*stream)), expected);
    // The size limit costs only the request it hit; the transport has not ended the stream.
    EXPECT_FALSE(stream->isFinished());
  }
}

TEST_F(HTTPClientTransportTest, AcceptedNotificationYieldsNothing) {
  std::atomic<int> count = 0;
  server_.server().Post("/mcp", [&](const httplib::Request& request, httplib::Response& response) {
    server_.record(request);
    // The sends run one after the other, so the notification is the POST that gets the 202 and the
    // request gets the answer. If the 202's body were read, it would be the first message on the
    // stream.
    if (count++ == 0) {
      // A body on a 202 is not read.
      response.status = 202;
      response.set_content(R"({"unexpected":true})", "application/json");
    } else {
      response.set_content(kReply, "application/json");
    }
  });
  auto transport = makeTransport();
  auto stream = transport->start();
  transport->send(kNotification);
  transport->send(kRequest);
  EXPECT_EQ(nextMessage(*stream), kReply);
  transport->close();
  EXPECT_EQ(nextMessage(*stream), std::nullopt);
}

// A refused request must fail the send itself with the status, the server's name and the address,
// and the body of the 401 must not appear as a message.
TEST_F(HTTPClientTransportTest, FailsWithTheStatusWithoutTheRightAuthorization) {
  server_.server().Post("/mcp", [&](const httplib::Request& request, httplib::Response& response) {
    server_.record(request);
    if (request.get_header_value("Authorization") != "Bearer s3cret") {
      response.status = 401;
      response.set_content(R"({"error":"unauthorized"})", "application/json");
      return;
    }
    response.set_content(kReply, "application/json");
  });
  const std::string expected = "HTTP 401 from remote-one (" + server_.url() + ")";

  auto anonymous = makeTransport();
  auto anonymousStream = anonymous->start();
  EXPECT_EQ(connectionFailure([&] { anonymous->send(kRequest); }), expected);
  // A failed send leaves the transport started.
  EXPECT_EQ(connectionFailure([&] { anonymous->send(kRequest); }), expected);
  // A refusal concerns one request, so the stream stays open and the transport could go on to send
  // others.
  EXPECT_FALSE(anonymousStream->isFinished());

  // The name is written in lower case on purpose: header names are compared without regard to
  // case, so the server finds it as Authorization.
  auto authorized = makeTransport({{"authorization", "Bearer ${vault:TOKEN}"}});
  auto stream = authorized->start();
  authorized->send(kRequest);
  EXPECT_EQ(nextMessage(*stream), kReply);
}

// Writes an event stream's head, then `before` bytes, then nothing until the test ends.
void stallAfter(LoopbackServer& server, const std::string& before) {
  server.server().Post(
      "/mcp", [&server, before](const httplib::Request& request, httplib::Response& response) {
        server.record(request);
        response.set_chunked_content_provider("text/event-stream",
                                              [&server, before](size_t, httplib::DataSink& sink) {
                                                if (!before.empty())
                                                  sink.write(before.data(), before.size());
                                                server.stall();
                                                sink.done();
                                                return true;
                                              });
      });
}

// The first event is complete and must be delivered. The second is cut off and followed by
// silence, so after 400 ms without a byte the stream ends, and its half is not passed on as it
// would be at a normal end of the body.
TEST_F(HTTPClientTransportTest, StalledBodyEndsTheStreamAfterTheIdleLimit) {
  stallAfter(server_, "data: {\"id\":1}\n\ndata: {\"id\":");
  auto transport = makeTransport({}, quickLimits());
  auto stream = transport->start();
  transport->send(kRequest);
  EXPECT_EQ(nextMessage(*stream), R"({"id":1})");
  EXPECT_EQ(nextMessage(*stream), std::nullopt);  // the half event is dropped
  // The transport itself stays started.
  EXPECT_EQ(requestFailure([&] { transport->send(kRequest); }), std::nullopt);
}

// A byte or more every 50 ms keeps the 400 ms idle limit from running out, so only the limit on
// the whole exchange can end this reply. The lines are event stream comments, which give no
// messages, so the reader sees just the end.
TEST_F(HTTPClientTransportTest, TricklingBodyEndsTheStreamAfterTheTotalLimit) {
  server_.server().Post("/mcp", [this](const httplib::Request& request,
                                       httplib::Response& response) {
    server_.record(request);
    response.set_chunked_content_provider("text/event-stream", [](size_t, httplib::DataSink& sink) {
      std::this_thread::sleep_for(50ms);
      return sink.write(": tick\n", 7);  // stops once the client has gone
    });
  });
  auto limits = quickLimits();
  // Lowered from 10 s so that the test ends after about twenty ticks.
  limits.total = 1s;
  auto transport = makeTransport({}, limits);
  auto stream = transport->start();
  transport->send(kRequest);
  EXPECT_EQ(nextMessage(*stream), std::nullopt);
}

// The server takes the request but never sends a status line. That is a failure of the send,
// reported as timedOut, and not an end of the stream, since no reply had begun.
TEST_F(HTTPClientTransportTest, HeadThatNeverComesFailsTheSendAfterTheRequestLimit) {
  server_.server().Post("/mcp", [this](const httplib::Request& request, httplib::Response&) {
    server_.record(request);
    server_.stall();
  });
  auto transport = makeTransport({}, quickLimits());
  auto stream = transport->start();
  EXPECT_EQ(requestFailure([&] { transport->send(kRequest); }), HTTPRequestError::Kind::timedOut);
  EXPECT_FALSE(stream->isFinished());
}

TEST_F(HTTPClientTransportTest, CloseCancelsAWaitingSendAtOnceAndLeavesNoThread) {
  server_.server().Post("/mcp", [this](const httplib::Request& request, httplib::Response&) {
    server_.record(request);
    server_.stall();
  });
  // Counted before the transport exists, so that any thread it starts and does not join shows up
  // as a difference at the end.
  const std::size_t threadsBefore = threadCount();
  auto transport = makeTransport();  // default limits: nothing would end the wait soon
  auto stream = transport->start();
  std::optional<HTTPRequestError::Kind> failure;
  std::thread sender([&] { failure = requestFailure([&] { transport->send(kRequest); }); });
  // Waiting until the server holds the request makes sure that close() meets a send already
  // waiting for its reply, not one that has yet to start.
  ASSERT_TRUE(server_.waitForRequests(1));

  const auto closeStarted = std::chrono::steady_clock::now();
  transport->close();
  EXPECT_LT(std::chrono::steady_clock::now() - closeStarted, 5s);
  // The join has to come before failure is read, since the sender's thread writes it; it also
  // takes the sender out of the thread count.
  sender.join();
  EXPECT_EQ(failure, HTTPRequestError::Kind::cancelled);
  EXPECT_EQ(nextMessage(*stream), std::nullopt);
  EXPECT_EQ(threadCount(), threadsBefore);
}

// The same promise as for a waiting send, but later in the exchange: the head has arrived, send()
// has returned, and close() has to stop the reading of a body that has gone silent.
TEST_F(HTTPClientTransportTest, CloseStopsAStalledReplyAtOnceAndLeavesNoThread) {
  stallAfter(server_, "data: {\"id\":");
  const std::size_t threadsBefore = threadCount();
  auto transport = makeTransport();
  auto stream = transport->start();
  transport->send(kRequest);
  // Starts with a text so that an empty value afterwards can only have come from next() reporting
  // the end of the stream.
  std::optional<std::string> message = "none yet";
  std::thread reader([&] { message = stream->next(); });

  const auto closeStarted = std::chrono::steady_clock::now();
  transport->close();
  EXPECT_LT(std::chrono::steady_clock::now() - closeStarted, 5s);
  reader.join();
  EXPECT_EQ(message, std::nullopt);
  EXPECT_EQ(threadCount(), threadsBefore);
}

// A TCP server on 127.0.0.1 that answers every connection with `reply` and hangs up.
class RawReplyServer {
 public:
  // The port is left at zero, so the system picks a free one and getsockname reads it back for
  // url(). If a step fails the constructor throws before the thread exists, so there is none left
  // to join.
  explicit RawReplyServer(std::string reply) : reply_(std::move(reply)) {
    listener_ = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_.get(), 4) != 0 ||
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("raw server could not listen");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection || stopping_) return;
        char buffer[4096];
        // The request is taken in before the answer because closing a TCP socket with unread input
        // can reset the connection and lose the reply. What it says does not matter, so the result
        // is dropped.
        [[maybe_unused]] const auto ignored = ::read(connection.get(), buffer, sizeof buffer);
        writeAll(connection.get(), reply_);
      }
    });
  }
  ~RawReplyServer() {
    // Set before the shutdown that wakes accept4, so the loop returns instead of serving again;
    // the join then keeps the members alive until the thread is done.
    stopping_ = true;
    ::shutdown(listener_.get(), SHUT_RDWR);
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/mcp"; }

 private:
  std::string reply_;
  UniqueFd listener_;
  int port_ = 0;
  std::atomic<bool> stopping_ = false;
  std::thread thread_;
};

// A scheme other than http and https, an address with no scheme, a redirect to a file and a server
// that speaks something else must all end in the same error, which names the address as
// configured.
TEST_F(HTTPClientTransportTest, FollowsOnlyHttpAndHttpsAndFailsOnReplyThatIsNotHttp) {
  answer("/mcp", "application/json", kReply);
  server_.server().Post("/to-http", [](const httplib::Request&, httplib::Response& response) {
    response.status = 307;
    response.set_header("Location", "/mcp");
  });
  server_.server().Post("/to-file", [](const httplib::Request&, httplib::Response& response) {
    response.status = 307;
    response.set_header("Location", "file:///etc/hostname");
  });
  RawReplyServer notHttp("SSH-2.0-OpenSSH_9.2\r\n");
  // The ftp address and the one without a scheme point at the live server's own port, so a request
  // sent there as plain HTTP after all would be recorded.
  const std::string port = std::to_string(server_.port());
  for (const std::string& url :
       {"ftp://127.0.0.1:" + port + "/mcp", std::string("file:///etc/hostname"),
        std::string("mailto:someone@example.com"), "127.0.0.1:" + port + "/mcp",
        server_.url("/to-file"), notHttp.url()}) {
    auto transport = makeTransport({}, {}, url);
    // Starting opens no connection, so even an address that can never work starts; the error comes
    // from the send.
    transport->start();
    EXPECT_EQ(connectionFailure([&] { transport->send(kRequest); }),
              "Non-HTTP response from " + url);
  }
  EXPECT_TRUE(server_.requests().empty());  // nothing reached /mcp

  auto redirected = makeTransport({}, {}, server_.url("/to-http"));
  auto stream = redirected->start();
  redirected->send(kRequest);
  EXPECT_EQ(nextMessage(*stream), kReply);
  ASSERT_EQ(server_.requests().size(), 1u);
  // A 307 asks for the same method and body at the new place. The relative Location stays on the
  // same origin, so it is followed.
  EXPECT_EQ(server_.requests().front().body, kRequest);  // the POST went on as a POST
}

TEST_F(HTTPClientTransportTest, HeaderWithLineBreakOrNulFailsTheSendBeforeTheWire) {
  answer("/mcp", "application/json", kReply);
  // Covers a break or NUL in a value, in a value made from a secret, and in a name, along with a
  // colon that would end the name early. The NUL case gives its length because a plain literal
  // would stop at the first zero byte.
  const std::vector<std::map<std::string, std::string>> configurations = {
      {{"Authorization", "Bearer s3cret\r\nX-Injected: 1"}},
      {{"Authorization", "Bearer ${vault:TOKEN}\n"}},
      {{"X-Token", "a\rb"}},
      {{"X-Token", std::string("a\0b", 3)}},
      {{"X-Bad\r\nName", "value"}},
      {{"X-Bad:Name", "value"}},
  };
  for (const auto& headers : configurations) {
    auto transport = makeTransport(headers);
    transport->start();
    const std::string failure = connectionFailure([&] { transport->send(kRequest); });
    // The error names the server entry, so the user knows which configuration to correct.
    EXPECT_NE(failure.find("remote-one"), std::string::npos) << failure;
    EXPECT_EQ(failure.find("s3cret"), std::string::npos) << "the value must not show: " << failure;
  }
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(HTTPClientTransportTest, ARedirectToAnotherOriginIsNotFollowedWithTheHeaders) {
  LoopbackServer elsewhere;
  elsewhere.server().Post("/mcp",
                          [&](const httplib::Request& request, httplib::Response& response) {
                            elsewhere.record(request);
                            response.set_content(kReply, "application/json");
                          });
  const std::string away = elsewhere.url();
  server_.server().Post("/away", [away](const httplib::Request&, httplib::Response& response) {
    response.status = 307;
    response.set_header("Location", away);
  });
  auto transport =
      makeTransport({{"Authorization", "Bearer ${vault:TOKEN}"}}, {}, server_.url("/away"));
  transport->start();
  const std::string failure = connectionFailure([&] { transport->send(kRequest); });
  // The text gives the origin, without the path, and says that the redirect was not followed.
  EXPECT_EQ(failure, "remote-one redirected the request to another origin (http://127.0.0.1:" +
                         std::to_string(elsewhere.port()) + "); the redirect was not followed");
  EXPECT_TRUE(elsewhere.requests().empty());
}

// libcurl follows a Location the origin check cannot read (a blank in it, say) in its own way;
// such a redirect counts as leaving, so the configured headers never reach where it leads.
TEST_F(HTTPClientTransportTest, ARedirectToAnAddressThatCannotBeReadIsNotFollowed) {
  LoopbackServer elsewhere;
  // Matches any path, because a client that did follow such an address might rewrite or cut it at
  // the blank; the request would be recorded wherever it landed.
  elsewhere.server().Post(".*", [&](const httplib::Request& request, httplib::Response& response) {
    elsewhere.record(request);
    response.set_content(kReply, "application/json");
  });
  // The blank stands in the path, in the query, between port and path, and between host and port.
  // The last two would also leave open which host and port are meant.
  const std::vector<std::string> locations = {
      elsewhere.url("/mcp two"),
      elsewhere.url("/mcp") + "?a b",
      "http://127.0.0.1:" + std::to_string(elsewhere.port()) + " /mcp",
      "http://127.0.0.1 :" + std::to_string(elsewhere.port()) + "/mcp",
  };
  // Names only the host that sent the redirect; the address it gave cannot be read, so it is not
  // repeated.
  const std::string expected =
      "remote-one redirected the request from 127.0.0.1 to an address that could not be read; "
      "the redirect was not followed";
  for (std::size_t i = 0; i < locations.size(); ++i) {
    const std::string path = "/away" + std::to_string(i);
    // Copied for each handler, which is kept by the server after this round of the loop is over.
    const std::string location = locations[i];
    server_.server().Post(path, [location](const httplib::Request&, httplib::Response& response) {
      response.status = 307;
      response.set_header("Location", location);
    });
    auto transport =
        makeTransport({{"Authorization", "Bearer ${vault:TOKEN}"}}, {}, server_.url(path));
    transport->start();
    EXPECT_EQ(connectionFailure([&] { transport->send(kRequest); }), expected) << location;
  }
  EXPECT_TRUE(elsewhere.requests().empty());
  EXPECT_TRUE(server_.requests().empty());
}

// The client works out the framing headers itself. A configured Content-Length of 0, for one,
// would contradict the body that follows, so such headers are refused by name in either case of
// letters, and the send fails.
TEST_F(HTTPClientTransportTest, ConfiguredHeadersNeverSetTheFramingOrBendTheSyntax) {
  answer("/mcp", "application/json", kReply);
  // Names must be tokens, so a blank, a bracket or a control character is refused, and a control
  // character is written as \x01 in the error so that the text stays printable. In values, control
  // characters are refused, DELETE (0x7f) among them, and the error names the header but not the
  // value.
  const std::vector<std::pair<std::map<std::string, std::string>, std::string>> cases = {
      {{{"Content-Length", "0"}},
       "Header Content-Length for remote-one sets the request's framing and was not sent"},
      {{{"transfer-encoding", "chunked"}},
       "Header transfer-encoding for remote-one sets the request's framing and was not sent"},
      {{{"Host", "evil.example"}},
       "Header Host for remote-one sets the request's framing and was not sent"},
      {{{"Connection", "close"}},
       "Header Connection for remote-one sets the request's framing and was not sent"},
      {{{"X Token", "a"}}, "Invalid header name X Token configured for remote-one"},
      {{{"X-\x01", "a"}}, "Invalid header name X-\\x01 configured for remote-one"},
      {{{"X-(Token)", "a"}}, "Invalid header name X-(Token) configured for remote-one"},
      {{{"X-Token", "a\x01b"}},
       "Header X-Token for remote-one holds a control character and was not sent"},
      {{{"X-Token", "ab\x7f"}},
       "Header X-Token for remote-one holds a control character and was not sent"},
      {{{"X-Token", "\x1b[31m"}},
       "Header X-Token for remote-one holds a control character and was not sent"},
  };
  for (const auto& [headers, expected] : cases) {
    auto transport = makeTransport(headers);
    transport->start();
    EXPECT_EQ(connectionFailure([&] { transport->send(kRequest); }), expected);
  }
  EXPECT_TRUE(server_.requests().empty());
  // A token with every punctuation a token may hold still goes out, and so does a tab inside a
  // value.
  auto fine = makeTransport({{"X-A!#$%&'*+.^_`|~9", "v\tw"}});
  // Shows that the checks are no stricter than they need be: the name uses the punctuation that
  // HTTP tokens allow, and a tab is the one control character a value may hold.
  auto stream = fine->start();
  fine->send(kRequest);
  EXPECT_EQ(nextMessage(*stream), kReply);
}

// A proxy value libcurl cannot use (a blank, a blank before it, a scheme no proxy speaks) makes
// libcurl fail the request: so does the transport, and the request goes nowhere, never direct.
TEST_F(HTTPClientTransportTest, AProxyThatCannotBeUsedFailsTheRequestAndSendsNothing) {
  answer("/mcp", "application/json", kReply);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http_proxy", " "},
      {"http_proxy", " " + server_.url()},
      {"all_proxy", "ftp://127.0.0.1:9"},
  };
  for (const auto& [name, value] : cases) {
    SCOPED_TRACE(name + "=" + value);
    testing::ScopedEnvironment environment;
    for (const char* proxy : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                              "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      environment.unset(proxy);
    }
    environment.set(name, value);
    auto transport = makeTransport();
    auto stream = transport->start();
    try {
      // The server is up and would answer, so a request that ignored the unusable proxy would
      // succeed here and be caught by the failure below.
      transport->send(kRequest);
      ADD_FAILURE() << "sent";
    } catch (const HTTPRequestError& error) {
      // Reported as an HTTPRequestError, and the sentence names the variable at fault, so the user
      // knows which setting to change.
      EXPECT_EQ(error.kind(), HTTPRequestError::Kind::failed);
      EXPECT_EQ(std::string(error.what()), "Couldn't reach 127.0.0.1 because the proxy set in " +
                                               name + " cannot be used; nothing was sent.");
    }
  }
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(HTTPClientTransportTest, UnreachableServerFailsTheSendWithASentenceNamingTheHost) {
  int freePort;
  {
    // Taken only for its port: the server is gone at the end of this block, so connecting there is
    // refused. The url without its prefix looks like 40123/mcp, and stoi stops at the slash.
    RawReplyServer gone("");
    freePort = std::stoi(gone.url().substr(std::string("http://127.0.0.1:").size()));
  }
  auto transport = makeTransport({}, {}, "http://127.0.0.1:" + std::to_string(freePort) + "/mcp");
  auto stream = transport->start();
  EXPECT_EQ(requestFailure([&] { transport->send(kRequest); }), HTTPRequestError::Kind::failed);
  // A server that cannot be reached fails the send and leaves the stream open, so the second send
  // below meets a transport that is still started.
  EXPECT_FALSE(stream->isFinished());
  // What reaches an agent or the server screens is a sentence, not libcurl's words.
  try {
    transport->send(kRequest);
    ADD_FAILURE() << "no error";
  } catch (const HTTPRequestError& error) {
    // The sentence names the host alone, without the port; the technical cause is kept apart in
    // detail().
    EXPECT_STREQ(error.what(), "Couldn't connect to 127.0.0.1.");
    EXPECT_FALSE(error.detail().empty()) << "libcurl's own words ride along for a log";
  }
}

}  // namespace
}  // namespace varno
