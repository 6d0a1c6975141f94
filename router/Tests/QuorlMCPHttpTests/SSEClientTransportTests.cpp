#include <gtest/gtest.h>

#include <future>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "QuorlMCP/Client/FilledURLTransport.hpp"
#include "QuorlMCP/Client/MCPClient.hpp"
#include "QuorlMCP/Client/MCPError.hpp"
#include "QuorlMCP/Client/TransportFactory.hpp"
#include "QuorlMCP/Http/HTTPRequestError.hpp"
#include "QuorlMCP/Http/SSEClientTransport.hpp"
#include "QuorlMCP/Vault/UnresolvedSecretsError.hpp"
#include "VarnoTestSupport/LegacySseServer.hpp"
#include "VarnoTestSupport/LoopbackServer.hpp"
#include "VarnoTestSupport/ScopedEnvironment.hpp"
#include "VarnoTestSupport/TemporaryHome.hpp"

namespace varno {
namespace {

using namespace std::chrono_literals;
using testing::headerValue;
using testing::LegacySseServer;
using testing::LoopbackServer;

constexpr char kListRequest[] = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})";

std::optional<std::string> nextStreamMessage(MessageStream& stream) {
  auto pending = std::async(std::launch::async, [&] { return stream.next(); });
  if (pending.wait_for(20s) != std::future_status::ready) {
    ADD_FAILURE() << "neither a message nor the end of the stream came";
    stream.finish();
  }
  return pending.get();
}

// What the call threw as a connection failure: its text, or a note that it threw otherwise.
std::string sendFailure(const std::function<void()>& call) {
  try {
    call();
  } catch (const MCPError& error) {
    if (error.kind() != MCPError::Kind::connectionFailed) return "other MCPError";
    return error.payload();
  } catch (const std::exception& error) {
    return std::string("other error: ") + error.what();
  }
  return "no error";
}

class SSEClientTransportTest : public ::testing::Test {
 protected:
  std::shared_ptr<SSEClientTransport> makeTransport(const std::string& url,
                                                    std::map<std::string, std::string> headers = {},
                                                    HTTPTimeLimits limits = {}) {
    SSEClientTransport::Options options;
    options.limits = limits;
    options.lookUpSecret = [](const std::string& name) -> std::optional<std::string> {
      if (name == "TOKEN") return "s3cret";
      return std::nullopt;
    };
    return std::make_shared<SSEClientTransport>("remote-one", url, std::move(headers),
                                                std::move(options));
  }

  testing::TemporaryHome home_{testing::separateAgentHome()};
};

TEST_F(SSEClientTransportTest, AClientTalksToAnOlderServerThroughItsStreamAndEndpoint) {
  LegacySseServer server;
  testing::ScopedEnv peer("PEER_BEARER", "peer-token");
  auto transport = makeTransport(
      server.url(), {{"Authorization", "Bearer ${env:PEER_BEARER}"}, {"X-Key", "${vault:TOKEN}"}});
  EXPECT_EQ(sendFailure([&] { transport->send(kListRequest); }), "Transport not started");

  const auto deadline = MCPClient::Clock::now() + 30s;
  MCPClient client(transport, "varno-test", "1.0.0");
  client.connect(deadline);
  const auto tools = client.listTools(deadline);
  ASSERT_EQ(tools.size(), 1u);
  EXPECT_EQ(tools[0].name, "ping");
  const auto result = client.callTool("ping", std::nullopt, deadline);
  ASSERT_FALSE(result.content.empty());
  EXPECT_EQ(result.content[0]["text"], "pong");
  EXPECT_EQ(transport->messageEndpoint(), server.loopback().url("/messages?sessionId=s-1"));
  EXPECT_EQ(sendFailure([&] { transport->start(); }), "Transport already started");
  client.close();

  // One stream opened with a GET, every message posted to the endpoint it named, and the
  // configured headers on all of them.
  const auto requests = server.loopback().requests();
  ASSERT_GE(requests.size(), 5u);  // the stream, initialize, initialized, list, call
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/sse");
  EXPECT_EQ(headerValue(requests[0].headers, "Accept"), "text/event-stream");
  for (std::size_t i = 1; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].method, "POST") << i;
    EXPECT_EQ(requests[i].path, "/messages") << i;
    EXPECT_EQ(requests[i].query, "sessionId=s-1") << i;
    EXPECT_EQ(headerValue(requests[i].headers, "Content-Type"), "application/json") << i;
  }
  for (const auto& request : requests) {
    EXPECT_EQ(headerValue(request.headers, "Authorization"), "Bearer peer-token");
    EXPECT_EQ(headerValue(request.headers, "X-Key"), "s3cret");
  }
}

TEST_F(SSEClientTransportTest, TheFactoryTakesTheOlderExchangeForAnEntryMarkedSse) {
  LegacySseServer server;
  ServerInfo entry;
  entry.name = "old";
  entry.url = server.url();
  entry.type = "sse";
  const auto transport = TransportFactory::make(entry);
  const auto* guard = dynamic_cast<FilledURLTransport*>(transport.get());
  ASSERT_NE(guard, nullptr);
  ASSERT_NE(dynamic_cast<SSEClientTransport*>(guard->innerTransport().get()), nullptr);
  MCPClient client(transport, "varno-test", "1.0.0");
  const auto deadline = MCPClient::Clock::now() + 30s;
  client.connect(deadline);
  EXPECT_EQ(client.callTool("ping", std::nullopt, deadline).content[0]["text"], "pong");
  client.close();
}

// The posts carry the configured headers, secrets among them: an endpoint the stream names
// elsewhere, or one that cannot be read, gets nothing.
TEST_F(SSEClientTransportTest, PostsOnlyToAnEndpointOnTheStreamsOrigin) {
  LoopbackServer elsewhere;
  elsewhere.server().Post(".*", [&](const httplib::Request& request, httplib::Response& response) {
    elsewhere.record(request);
    response.status = 202;
  });
  const std::string other = "http://127.0.0.1:" + std::to_string(elsewhere.port());
  struct Case {
    std::string endpoint;
    std::string failure;  // empty: the post goes to the server itself
  };
  const std::vector<Case> cases = {
      {"messages?sessionId=s-2", ""},  // relative to /sse
      {other + "/messages", "remote-one named a message endpoint on another origin (" + other +
                                "); nothing was sent to it"},
      {"//127.0.0.1:" + std::to_string(elsewhere.port()) + "/messages",
       "remote-one named a message endpoint on another origin (" + other +
           "); nothing was sent to it"},
      {"http://127.0.0.1 x/messages",
       "remote-one named a message endpoint that could not be read; nothing was "
       "sent to it"},
      {"https://127.0.0.1/messages",
       "remote-one named a message endpoint on another origin (https://127.0.0.1:443); nothing "
       "was sent to it"},
  };
  for (const auto& c : cases) {
    LegacySseServer server(c.endpoint);
    auto transport = makeTransport(server.url(), {{"Authorization", "Bearer ${vault:TOKEN}"}});
    auto stream = transport->start();
    const std::string failure = sendFailure([&] { transport->send(kListRequest); });
    if (c.failure.empty()) {
      EXPECT_EQ(failure, "no error") << c.endpoint;
      EXPECT_EQ(nextStreamMessage(*stream).value_or("").find(R"("tools")") != std::string::npos,
                true);
      const auto requests = server.loopback().requests();
      ASSERT_EQ(requests.size(), 2u);
      EXPECT_EQ(requests[1].path, "/messages");
      EXPECT_EQ(requests[1].query, "sessionId=s-2");
    } else {
      EXPECT_EQ(failure, c.failure) << c.endpoint;
      EXPECT_EQ(server.loopback().requests().size(), 1u) << "only the stream: " << c.endpoint;
    }
    transport->close();
  }
  EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(SSEClientTransportTest, AStreamThatDoesNotServeFailsTheSendAndItsEndEndsTheSession) {
  LoopbackServer server;
  server.server().Get("/missing",
                      [&](const httplib::Request& request, httplib::Response& response) {
                        server.record(request);
                        response.status = 404;
                      });
  server.server().Get("/json", [&](const httplib::Request& request, httplib::Response& response) {
    server.record(request);
    response.set_content("{}", "application/json");
  });
  server.server().Get("/silent", [&](const httplib::Request& request, httplib::Response& response) {
    server.record(request);
    response.set_content(": nothing to say\n\n", "text/event-stream");
  });
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/missing", "HTTP 404 from remote-one (" + server.url("/missing") + ")"},
      {"/json", "remote-one did not answer with an event stream (" + server.url("/json") + ")"},
      {"/silent", "remote-one closed its event stream before naming where to send messages (" +
                      server.url("/silent") + ")"},
  };
  for (const auto& [path, expected] : cases) {
    auto transport = makeTransport(server.url(path));
    auto stream = transport->start();
    EXPECT_EQ(sendFailure([&] { transport->send(kListRequest); }), expected) << path;
    EXPECT_EQ(nextStreamMessage(*stream), std::nullopt) << path;
  }
  EXPECT_EQ(server.requests().size(), cases.size()) << "nothing but the streams' GETs";

  // A stream that named its endpoint and then ended finishes the message stream, so the client
  // fails what it still waits for instead of waiting for ever.
  LegacySseServer legacy;
  auto transport = makeTransport(legacy.url());
  auto stream = transport->start();
  transport->send(kListRequest);
  EXPECT_NE(nextStreamMessage(*stream), std::nullopt);
  legacy.endStream();
  EXPECT_EQ(nextStreamMessage(*stream), std::nullopt);
}

// A server that takes the POST and never answers on its stream: the request ends at the bound a
// streamable reply has, naming the server, and the session goes on. A stream that then ends is
// named as what it is, not as a process that is not running.
TEST_F(SSEClientTransportTest, AnAnswerThatNeverComesEndsAtTheTotalLimitNamingTheServer) {
  LegacySseServer server;
  server.leaveUnanswered("tools/call");
  HTTPTimeLimits limits;
  limits.total = 1s;
  auto transport = makeTransport(server.url(), {}, limits);
  MCPClient client(transport, "varno-test", "1.0.0");
  const auto deadline = MCPClient::Clock::now() + 30s;
  client.connect(deadline);
  for (int call = 0; call < 2; ++call) {
    try {
      client.callTool("ping", std::nullopt, deadline);
      ADD_FAILURE() << "answered";
    } catch (const MCPError& error) {
      EXPECT_EQ(error.kind(), MCPError::Kind::requestFailed) << error.what();
      EXPECT_EQ(error.payload(), "remote-one did not answer within 1 second");
    }
  }
  EXPECT_EQ(client.listTools(deadline).size(), 1u) << "the session goes on";

  server.endStream();
  for (int wait = 0; wait < 200 && client.isReading(); ++wait) std::this_thread::sleep_for(50ms);
  try {
    client.listTools(deadline);
    ADD_FAILURE() << "answered after the stream ended";
  } catch (...) {
    try {
      std::rethrow_exception(client.withEndReason(std::current_exception()));
    } catch (const MCPError& error) {
      EXPECT_EQ(std::string(error.what()),
                "MCP connection failed: remote-one closed its event stream (" + server.url() + ")");
    }
  }
}

TEST_F(SSEClientTransportTest, AnUnfilledReferenceOpensNothing) {
  LegacySseServer server;
  testing::ScopedEnvironment environment;
  environment.unset("PEER_BEARER");
  for (const auto& [headers, expected] :
       std::vector<std::pair<std::map<std::string, std::string>, std::string>>{
           {{{"Authorization", "Bearer ${env:PEER_BEARER}"}},
            "Server \"remote-one\" aborted: the environment variable PEER_BEARER is not set for "
            "the router. Nothing was sent to the server."},
           {{{"Authorization", "Bearer ${vault:MISSING}"}},
            "Server \"remote-one\" aborted: the following secret reference(s) could not be "
            "resolved (consent denied, secret absent, or Varno not running): MISSING. Nothing was "
            "sent to the server."}}) {
    auto transport = makeTransport(server.url(), headers);
    try {
      transport->start();
      ADD_FAILURE() << "started";
    } catch (const UnresolvedSecretsError& error) {
      EXPECT_EQ(std::string(error.what()), expected);
    }
    EXPECT_EQ(sendFailure([&] { transport->send(kListRequest); }), "Transport not started");
  }
  EXPECT_TRUE(server.loopback().requests().empty());
}

// close() from another thread ends a send at once, whether it waits for the stream's head or for
// its POST's head: the send fails as cancelled and the message stream ends.
TEST_F(SSEClientTransportTest, CloseEndsAWaitingSendAndTheStreamAtOnce) {
  struct Case {
    std::string stalled;  // what the server never answers
    bool streamStalls;
    std::size_t arrivals;  // requests that have reached it once the send waits for that head
  };
  for (const Case& c :
       std::vector<Case>{{"the stream's head", true, 1}, {"the POST's head", false, 2}}) {
    LegacySseServer server("/stalled");
    LoopbackServer& loopback = server.loopback();
    const auto stall = [&](const httplib::Request& request, httplib::Response&) {
      loopback.record(request);
      loopback.stall();
    };
    loopback.server().Get("/stalled", stall);
    loopback.server().Post("/stalled", stall);
    auto transport = makeTransport(c.streamStalls ? loopback.url("/stalled") : server.url());
    auto stream = transport->start();
    std::optional<HTTPRequestError::Kind> cancelled;
    std::string refused;
    std::thread sender([&] {
      try {
        transport->send(kListRequest);
      } catch (const HTTPRequestError& error) {
        cancelled = error.kind();
      } catch (const MCPError& error) {
        refused = error.payload();
      }
    });
    // The stream's GET goes out from start(), so its arrival does not show that the send has
    // begun: a send that begins only after close() is refused instead, which is as right. The
    // POST goes out from the send itself, so that case always closes a waiting send.
    EXPECT_TRUE(loopback.waitForRequests(c.arrivals)) << c.stalled;
    transport->close();
    sender.join();
    if (!c.streamStalls || refused != "Transport not started") {
      EXPECT_EQ(cancelled, HTTPRequestError::Kind::cancelled) << c.stalled << ": " << refused;
    }
    EXPECT_EQ(nextStreamMessage(*stream), std::nullopt) << c.stalled;
  }
}

}  // namespace
}  // namespace varno
