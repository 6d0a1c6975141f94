/*
 * Drives an MCPClient over an in-memory transport and pins its handshake, matching of replies,
 * errors, deadlines, logging and shutdown. A test either scripts a server that answers inside
 * send(), or leaves calls unanswered after the handshake, waits until the request was sent and
 * pushes the reply line itself. The handshake uses id 1 and leaves two messages in the sent list,
 * so the first call after it has id 2 and is the third message; many tests count on that. Calls
 * that have to wait run in std::async while the test's thread plays the server.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <thread>

#include "FakeTransport.hpp"
#include "QuorlMCP/Client/MCPClient.hpp"
#include "QuorlMCP/Client/MCPError.hpp"
#include "QuorlMCP/Client/MCPRequestCancelled.hpp"
#include "QuorlMCP/Client/MCPResultDecodeError.hpp"
#include "QuorlMCPStore/Process/McpLog.hpp"
#include "QuorlMCPStore/Process/WorkCounters.hpp"
#include "VarnoTestSupport/StderrCapture.hpp"
#include "VarnoTestSupport/TemporaryHome.hpp"

namespace varno {
namespace {

using testing::FakeTransport;
using testing::handshakeThen;
using testing::resultReply;
using testing::StderrCapture;
using namespace std::chrono_literals;

// Builds only the result, a content list with one text item; resultReply() adds the id and the
// envelope around it.
AnyCodable textContent(const std::string& text) {
  return {{"content", AnyCodable::array({{{"type", "text"}, {"text", text}}})}};
}

// Runs `body`, expecting an MCPError of `kind` whose text is `text`.
template <typename Body>
void expectMCPError(Body body, MCPError::Kind kind, const std::string& text) {
  // Only MCPError is caught, so an exception of another type leaves the helper and fails the test
  // by itself. A body that throws nothing is recorded as a failure without ending the test.
  try {
    body();
    ADD_FAILURE() << "expected MCPError " << text;
  } catch (const MCPError& error) {
    EXPECT_EQ(error.kind(), kind);
    EXPECT_EQ(std::string(error.what()), text);
  }
}

// The same text is expected whether the stream ended, close() was called, or the client was closed
// while it was still starting.
const std::string kNotRunning = "MCP Subprocess is not running";

// The client is made but not connected, so a test can script the server, or make the start fail,
// before it calls connect().
class MCPClientTest : public ::testing::Test {
 protected:
  // Declared before client_, whose initializer reads it: members are initialized in the order of
  // their declaration. The test's own share also lets it inspect the transport after the client is
  // gone.
  std::shared_ptr<FakeTransport> transport_ = std::make_shared<FakeTransport>();
  std::unique_ptr<MCPClient> client_ =
      std::make_unique<MCPClient>(transport_, "QuorlMCPRouter", "1.0.0");
};

TEST_F(MCPClientTest, HandshakeThenListToolsUseIdsOneTwoAndTheFixedMessages) {
  // Only requests with an id reach this function, and handshakeThen() answers initialize itself,
  // so here it sees just the tools/list request.
  transport_->server = handshakeThen([](const JSONRPCRequest& request) {
    AnyCodable tools = AnyCodable::array(
        {{{"name", "b"}, {"description", "second"}, {"inputSchema", {{"type", "object"}}}},
         {{"name", "a"}, {"description", nullptr}}});
    return std::optional(resultReply(request.id, {{"tools", tools}, {"nextCursor", "page2"}}));
  });
  EXPECT_FALSE(client_->isInitialized());
  client_->connect();
  EXPECT_TRUE(client_->isInitialized());

  const std::vector<MCPTool> tools = client_->listTools();
  ASSERT_EQ(tools.size(), 2u);  // only the first page, in the server's order
  EXPECT_EQ(tools[0].name, "b");
  EXPECT_EQ(tools[0].description, "second");
  EXPECT_EQ(tools[0].inputSchema, AnyCodable({{"type", "object"}}));
  EXPECT_EQ(tools[1].name, "a");
  EXPECT_FALSE(tools[1].description.has_value());  // JSON null is absent
  EXPECT_FALSE(tools[1].inputSchema.has_value());

  const std::vector<std::string> sent = transport_->sent();
  // Three messages in all: the nextCursor in the reply did not lead to a second tools/list.
  ASSERT_EQ(sent.size(), 3u);
  // Compared as text, so the order of the keys (alphabetical at both levels) and the slash written
  // as \/ are part of what is pinned.
  EXPECT_EQ(sent[0], R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{"capabilities":{},)"
                     R"("clientInfo":{"name":"QuorlMCPRouter","version":"1.0.0"},)"
                     R"("protocolVersion":"2024-11-05"}})");
  // A notification carries no id, so it takes no number and the listing that follows gets 2.
  EXPECT_EQ(sent[1], R"({"jsonrpc":"2.0","method":"notifications\/initialized"})");
  EXPECT_EQ(sent[2], R"({"id":2,"jsonrpc":"2.0","method":"tools\/list"})");
}

TEST_F(MCPClientTest, CallToolSendsAnEmptyArgumentsObjectWhenNoneAreGiven) {
  transport_->server = handshakeThen([](const JSONRPCRequest& request) {
    const bool isError = request.params->at("name") == "broken";
    // The server echoes the arguments it received as text, so the reply shows what the client
    // really sent. A request without the key would make at() throw.
    AnyCodable result = textContent(compactJson(request.params->at("arguments")));
    if (isError) result["isError"] = true;
    return std::optional(resultReply(request.id, result));
  });
  client_->connect();

  MCPCallToolResult none = client_->callTool("echo");
  EXPECT_EQ(none.content[0]["text"], "{}");
  // A flag the server left out stays absent; it is not turned into false.
  EXPECT_FALSE(none.isError.has_value());
  // An explicit JSON null counts as no arguments and is sent as {} too.
  EXPECT_EQ(client_->callTool("echo", AnyCodable(nullptr)).content[0]["text"], "{}");

  MCPCallToolResult given = client_->callTool("echo", AnyCodable({{"message", "hi"}}));
  EXPECT_EQ(given.content[0]["text"], R"({"message":"hi"})");

  // A result flagged as an error is still a result.
  MCPCallToolResult failed = client_->callTool("broken");
  EXPECT_EQ(failed.isError, true);

  // Index 2 is the first call, after initialize and the initialized notification.
  EXPECT_EQ(transport_->sentJson()[2]["params"],
            AnyCodable({{"name", "echo"}, {"arguments", AnyCodable::object()}}));
}

TEST_F(MCPClientTest, CallsBeforeTheHandshakeFailWithSessionNotInitialized) {
  const std::string text = "MCP connection failed: Session not initialized";
  expectMCPError([&] { client_->listTools(); }, MCPError::Kind::connectionFailed, text);
  expectMCPError([&] { client_->callTool("echo"); }, MCPError::Kind::connectionFailed, text);
  // The refusal comes before anything is handed to the transport, so no id or message is spent on
  // it.
  EXPECT_TRUE(transport_->sent().empty());
}

TEST_F(MCPClientTest, AStartFailurePassesOnUnchangedAndLeavesTheTransportOpen) {
  transport_->startError = std::make_exception_ptr(MCPError::connectionFailed("no way"));
  expectMCPError([&] { client_->connect(); }, MCPError::Kind::connectionFailed,
                 "MCP connection failed: no way");
  // Here start() itself threw, so connect() does not close the transport. The next two tests fail
  // after a successful start, and there it does.
  EXPECT_EQ(transport_->closes(), 0);
}

TEST_F(MCPClientTest, AnInitializeErrorClosesTheClientAndIsThrownAsReceived) {
  transport_->server = [](const JSONRPCRequest& request) {
    return std::optional(JSONRPCResponse(request.id, std::nullopt,
                                         JSONRPCError(-32600, "bad version", AnyCodable("x")))
                             .toJson());
  };
  try {
    client_->connect();
    FAIL() << "connect succeeded";
  } catch (const JSONRPCError& error) {
    // During the handshake the server's error arrives as a JSONRPCError with its data, whereas a
    // refused listing or call is turned into an MCPError of kind requestFailed.
    EXPECT_STREQ(error.what(), "JSON-RPC Error [-32600]: bad version");
    EXPECT_EQ(error.data, AnyCodable("x"));
  }
  EXPECT_EQ(transport_->closes(), 1);
  EXPECT_FALSE(client_->isInitialized());
}

TEST_F(MCPClientTest, AFailedInitializedNotificationClosesTheClient) {
  transport_->server = handshakeThen();
  // Thrown out of send() for the notification only. The initialize request does not contain the
  // word, so it is answered first and the failure falls in the last step of the handshake.
  transport_->onSend = [](const std::string& message) {
    if (message.find("notifications") != std::string::npos) {
      throw MCPError::connectionFailed("pipe gone");
    }
  };
  expectMCPError([&] { client_->connect(); }, MCPError::Kind::connectionFailed,
                 "MCP connection failed: pipe gone");
  EXPECT_EQ(transport_->closes(), 1);
}

TEST_F(MCPClientTest, ARefusedCallCarriesTheServersErrorAndAnEmptyReplyIsMissingResult) {
  // Atomic because the server function runs on whichever thread sends, while the test's thread
  // flips the flag between the two listings.
  std::atomic<bool> listingRefused = true;
  transport_->server = handshakeThen([&listingRefused](const JSONRPCRequest& request) {
    // The listing is sent without params, so the name is read only where there are some.
    const std::string tool = request.params ? request.params->value("name", "") : "";
    if ((request.method == "tools/list" && listingRefused) || tool == "refused") {
      return std::optional(JSONRPCResponse(request.id, std::nullopt,
                                           JSONRPCError(-32602, "no server named 'no-such'"))
                               .toJson());
    }
    // Breaks the rule that a reply has either a result or an error, to pin which of the two the
    // client goes by.
    if (tool == "both") {
      return std::optional(AnyCodable({{"jsonrpc", "2.0"},
                                       {"id", request.id.toJson()},
                                       {"result", textContent("kept")},
                                       {"error", {{"code", 1}, {"message", "ignored"}}}}));
    }
    // A result that is JSON null counts as missing.
    return std::optional(
        AnyCodable({{"jsonrpc", "2.0"}, {"id", request.id.toJson()}, {"result", nullptr}}));
  });
  client_->connect();
  // A refused listing carries the server's reason; one without a result is missing it.
  expectMCPError([&] { client_->listTools(); }, MCPError::Kind::requestFailed,
                 "MCP request failed [-32602]: no server named 'no-such'");
  listingRefused = false;
  expectMCPError([&] { client_->listTools(); }, MCPError::Kind::invalidResponse,
                 "MCP invalid response: listTools response missing result");

  struct Row {
    std::string tool;
    MCPError::Kind kind;
    // A failure that did not come from a JSON-RPC error has no code of its own and reports 0, as
    // in the second row.
    std::int64_t code;
    std::string text;
  };
  const std::vector<Row> rows = {
      {"refused", MCPError::Kind::requestFailed, -32602,
       "MCP request failed [-32602]: no server named 'no-such'"},
      {"null", MCPError::Kind::invalidResponse, 0,
       "MCP invalid response: callTool response missing result"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tool);
    expectMCPError([&] { client_->callTool(row.tool); }, row.kind, row.text);
    // The blocking and the callback form must fail alike. The callback may run on another thread
    // and refers to this promise, so the loop waits for the outcome before the promise goes out of
    // scope.
    std::promise<std::exception_ptr> outcome;
    client_->callToolAsync(row.tool, std::nullopt,
                           [&](std::optional<MCPCallToolResult>, std::exception_ptr error) {
                             outcome.set_value(error);
                           });
    const std::exception_ptr error = outcome.get_future().get();
    ASSERT_TRUE(error);
    expectMCPError([&] { std::rethrow_exception(error); }, row.kind, row.text);
    try {
      std::rethrow_exception(error);
    } catch (const MCPError& failure) {
      // The helper checks kind and text but not the code, so the error is thrown once more to read
      // it.
      EXPECT_EQ(failure.code(), row.code);
    }
  }
  // A reply with a result is read as one, whatever else it carries.
  EXPECT_EQ(client_->callTool("both").content[0]["text"], "kept");
}

// A server's refusal made of a value its transport filled in, 15 MB long, told as a JSON-RPC
// error or as a result marked isError: what leaves the client is an excerpt without the value,
// and hiding searched no more of the refusal than the excerpt can show (counted, not timed),
// whether the value occurs at every byte or its occurrences only touch.
TEST(MCPClientRefusals, AHugeRefusalIsHiddenAndCutSearchingNoMoreThanTheCut) {
  constexpr std::size_t kBytes = 15 * 1024 * 1024;
  // The value that occurs at every byte told as an error, the other in a result's resource (the
  // library's tests count the rest of the ways, on texts and values alike).
  const std::pair<std::string, std::string> cases[] = {{"zzzzzz", "error"}, {"k3yQ9x", "resource"}};
  for (const auto& [value, told] : cases) {
    SCOPED_TRACE(value + " told as " + told);
    // Built from whole copies of the value: with six bytes each, 2,621,440 copies make exactly
    // 15,728,640 bytes. In "zzzzzz" a match starts at nearly every byte; in "k3yQ9x" one match
    // begins where the last one ended.
    std::string huge;
    while (huge.size() < kBytes) huge += value;
    auto transport = std::make_shared<FakeTransport>();
    transport->filled = std::make_shared<FilledValues>();
    transport->filled->add({value});
    transport->server = handshakeThen([&](const JSONRPCRequest& request) {
      if (told == "error") {
        return std::optional(
            JSONRPCResponse(request.id, std::nullopt, JSONRPCError(-32000, huge)).toJson());
      }
      const AnyCodable item =
          AnyCodable{{"type", "resource"}, {"resource", {{"uri", "file:///log"}, {"text", huge}}}};
      return std::optional(
          resultReply(request.id, {{"content", AnyCodable::array({item})}, {"isError", true}}));
    });
    MCPClient client(transport, "QuorlMCPRouter", "1.0.0");
    client.connect();

    // The counters keep running, so the work of this one call is the difference between two
    // readings.
    const WorkCounters::Counts before = WorkCounters::now();
    std::string shown;
    // The two ways of refusing leave the client differently: the result marked isError is
    // returned, the JSON-RPC error is thrown. Both end up in shown and must pass the same checks.
    try {
      const MCPCallToolResult result = client.callTool("refuse");
      EXPECT_EQ(result.isError, true);
      shown = result.toJson().dump();
    } catch (const MCPError& error) {
      // Only the row told as an error may end up here; a resource result that threw would fail on
      // this line.
      EXPECT_EQ(told, "error");
      shown = error.what();
    }
    // The bound depends on the size of the excerpt and not on the 15 MB, so a search through the
    // whole refusal would exceed it by far.
    EXPECT_LE(WorkCounters::now().since(before).placesSearchedForValues,
              2 * FilledValues::kShownBytes);
    // The extra 256 bytes leave room for what surrounds the excerpt, such as the error's prefix or
    // the JSON of the result.
    EXPECT_LE(shown.size(), FilledValues::kShownBytes + 256);
    EXPECT_EQ(shown.find(value), std::string::npos) << shown.substr(0, 200);
    EXPECT_NE(shown.find("[REDACTED]"), std::string::npos);
    // The excerpt still tells how long the whole text was, here "(15728640 bytes)".
    EXPECT_NE(shown.find("(" + std::to_string(huge.size()) + " bytes)"), std::string::npos);
  }
}

TEST_F(MCPClientTest, AResultOfTheWrongShapeFailsWithTheReadingError) {
  transport_->server = handshakeThen([](const JSONRPCRequest& request) {
    if (request.method == "tools/list") {
      // Both replies are valid JSON-RPC with a result, so they are matched to their requests and
      // fail only when the result is read: here a tool without a name, below a content that is
      // text instead of a list.
      return std::optional(resultReply(request.id, {{"tools", {{{"description", "no name"}}}}}));
    }
    return std::optional(resultReply(request.id, {{"content", "not a list"}}));
  });
  client_->connect();
  EXPECT_THROW(client_->listTools(), MCPResultDecodeError);
  EXPECT_THROW(client_->callTool("x"), MCPResultDecodeError);
}

TEST_F(MCPClientTest, RepliesAreMatchedByIdentifierInAnyOrder) {
  transport_->server = handshakeThen();
  client_->connect();
  auto first = std::async(std::launch::async, [&] { return client_->callTool("first"); });
  // Without this wait the two threads could send in either order, and indexes 2 and 3 below would
  // not tell which call is which.
  transport_->waitForSent(3);
  auto second = std::async(std::launch::async, [&] { return client_->callTool("second"); });
  transport_->waitForSent(4);

  const std::vector<AnyCodable> sent = transport_->sentJson();
  const JSONRPCID firstId = JSONRPCID::fromJson(sent[2]["id"]);
  const JSONRPCID secondId = JSONRPCID::fromJson(sent[3]["id"]);
  EXPECT_EQ(sent[2]["params"]["name"], "first");
  transport_->push(compactJson(resultReply(secondId, textContent("for second"))));
  // The second call returns while the first is still waiting, so a reply does not have to come in
  // the order of the requests.
  EXPECT_EQ(second.get().content[0]["text"], "for second");
  transport_->push(compactJson(resultReply(firstId, textContent("for first"))));
  EXPECT_EQ(first.get().content[0]["text"], "for first");
}

// Whatever the transport (a child's pipe, a remote's stream), a reply in another encoding
// answers its request, with U+FFFD for what is not UTF-8.
TEST_F(MCPClientTest, AReplyThatIsNotUtf8AnswersItsRequestWithReplacementCharacters) {
  transport_->server = handshakeThen();
  client_->connect();
  auto call = std::async(std::launch::async, [&] { return client_->callTool("latin"); });
  transport_->waitForSent(3);
  const std::int64_t id = transport_->sentJson()[2]["id"].get<std::int64_t>();
  // Written by hand so that the lone byte E9, which is not UTF-8, reaches the client as it is.
  transport_->push("{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id) +
                   ",\"result\":{\"content\":[{\"type\":\"text\",\"text\":\"caf\xE9\"}]}}");
  // A generous bound; a reply that was dropped would leave the call waiting for good.
  if (call.wait_for(30s) != std::future_status::ready) {
    // Ending the stream makes the waiting call fail. Otherwise the destructor of the std::async
    // future would block on it and the test would hang instead of failing.
    transport_->endStream();
    ADD_FAILURE() << "the reply did not answer the call";
    return;
  }
  EXPECT_EQ(call.get().content[0]["text"], "caf\uFFFD");
}

TEST_F(MCPClientTest, ATextIdentifierDoesNotAnswerTheIntegerOne) {
  transport_->server = handshakeThen();
  client_->connect();
  auto call = std::async(std::launch::async, [&] { return client_->callTool("x"); });
  transport_->waitForSent(3);
  // The waiting request has the integer id 2; this reply has the text "2", so the two differ in
  // type only.
  transport_->push(compactJson(resultReply(JSONRPCID("2"), textContent("wrong kind"))));
  EXPECT_EQ(call.wait_for(200ms), std::future_status::timeout);
  // Releases the call, and the error it ends with shows that it was still waiting.
  transport_->endStream();
  expectMCPError([&] { call.get(); }, MCPError::Kind::processNotRunning, kNotRunning);
}

TEST_F(MCPClientTest, UnparseableLinesAndServerMessagesAreLoggedAndSkipped) {
  transport_->server = handshakeThen();
  client_->connect();
  // Started after connect(), so only what the lines below cause is captured.
  StderrCapture capture;
  auto call = std::async(std::launch::async, [&] { return client_->callTool("x"); });
  transport_->waitForSent(3);
  transport_->push("not json");
  transport_->push("");
  // A method together with an id makes this a request from the server, while the next line has no
  // id and is a notification. The log names them differently.
  transport_->push(R"({"jsonrpc":"2.0","id":"p1","method":"ping"})");
  transport_->push(R"({"jsonrpc":"2.0","method":"notifications/tools/list_changed"})");
  // Pushed last on purpose: lines are taken in order, so once the call returns the four before it
  // have been handled and logged.
  transport_->push(compactJson(resultReply(JSONRPCID(2), textContent("ok"))));
  EXPECT_EQ(call.get().content[0]["text"], "ok");

  const std::string log = capture.text();
  EXPECT_NE(log.find("[MCPClient] Failed to parse line: not json. Error: "), std::string::npos);
  EXPECT_NE(log.find("[MCPClient] Failed to parse line: . Error: "), std::string::npos);
  EXPECT_NE(log.find("[MCPClient] Server request not supported: ping\n"), std::string::npos);
  EXPECT_NE(log.find("[MCPClient] Server notification: notifications/tools/list_changed\n"),
            std::string::npos);
  // The third message is the tool call itself.
  EXPECT_EQ(transport_->sent().size(), 3u);  // no answer to the server's ping
}

// A server can send any number of notifications and requests, with names of any length: each
// reaches the log as a short excerpt, a bounded number of times, and the log says how many lines
// it left out.
TEST_F(MCPClientTest, WhatAServerSendsUnaskedReachesTheLogBounded) {
  testing::TemporaryHome home{testing::separateAgentHome()};
  transport_->server = handshakeThen();
  client_->connect();
  // 914 characters long, so a log line that held the whole name would break the limit of 400
  // checked below.
  const std::string method = "notifications/" + std::string(900, 'm');
  // The number for each of the three kinds, so 6000 lines are pushed in all.
  constexpr int kSent = 2000;
  StderrCapture capture;
  for (int i = 0; i < kSent; ++i) {
    transport_->push(R"({"jsonrpc":"2.0","method":")" + method + R"("})");
    transport_->push(R"({"jsonrpc":"2.0","id":)" + std::to_string(i) + R"(,"method":")" + method +
                     R"("})");
    transport_->push("not json " + std::string(900, 'x'));
  }
  // A call answered after the flood shows that the client still works, and that it has read all
  // the lines pushed before the reply.
  auto call = std::async(std::launch::async, [&] { return client_->callTool("x"); });
  transport_->waitForSent(3);
  transport_->push(compactJson(resultReply(JSONRPCID(2), textContent("ok"))));
  EXPECT_EQ(call.get().content[0]["text"], "ok");
  client_->close();
  // Has to come before the capture is read: lines still on their way to stderr would leave the
  // totals below short of 2000.
  ASSERT_TRUE(mcpLogFlush());

  std::map<std::string, int> lines;
  for (const std::string& line : testing::capturedLines(capture.text())) {
    EXPECT_LE(line.size(), 400u) << line.substr(0, 80);
    for (const std::string kind :
         {"Server notification", "Server request not supported", "Failed to parse line"}) {
      if (line.starts_with("[MCPClient] " + kind + ": ")) ++lines[kind];
      if (line.find("more \u201c" + kind + "\u201d lines were dropped") != std::string::npos) {
        // The number stands after the first space of the line. It is added up because one kind may
        // be reported as dropped more than once.
        lines[kind + " dropped"] += std::stoi(line.substr(line.find(' ') + 1));
      }
    }
  }
  for (const std::string kind :
       {"Server notification", "Server request not supported", "Failed to parse line"}) {
    EXPECT_GE(lines[kind], 1) << kind;
    EXPECT_LE(lines[kind], 20) << kind;
    // What was written and what was reported as dropped must add up, for example 20 lines written
    // and 1980 dropped for 2000 sent.
    EXPECT_EQ(lines[kind] + lines[kind + " dropped"], kSent) << kind << ": every line is counted";
  }
}

TEST_F(MCPClientTest, TheEndOfTheStreamFailsEveryWaitingRequestAndLaterOnes) {
  transport_->server = handshakeThen();
  client_->connect();
  auto first = std::async(std::launch::async, [&] { return client_->callTool("a"); });
  auto second = std::async(std::launch::async, [&] { return client_->callTool("b"); });
  // Both calls have to be on their way before the stream ends, or one of them would only test the
  // case of a later request.
  transport_->waitForSent(4);
  transport_->endStream();
  expectMCPError([&] { first.get(); }, MCPError::Kind::processNotRunning, kNotRunning);
  expectMCPError([&] { second.get(); }, MCPError::Kind::processNotRunning, kNotRunning);
  // Nothing can answer any more, so a new request fails at once instead of waiting forever.
  expectMCPError([&] { client_->callTool("c"); }, MCPError::Kind::processNotRunning, kNotRunning);
}

TEST_F(MCPClientTest, CloseFromAnotherThreadFailsWaitingRequestsAndClosesTheTransport) {
  transport_->server = handshakeThen();
  client_->connect();
  auto call = std::async(std::launch::async, [&] { return client_->callTool("slow"); });
  transport_->waitForSent(3);
  client_->close();
  expectMCPError([&] { call.get(); }, MCPError::Kind::processNotRunning, kNotRunning);
  EXPECT_EQ(transport_->closes(), 1);
  // So isInitialized() tells that the handshake once succeeded, not that the client can still be
  // used; a call after close() has to be ready for an error.
  EXPECT_TRUE(client_->isInitialized());  // close() leaves it as it was

  // A reply that still comes after close() is never dispatched.
  transport_->push(compactJson(resultReply(JSONRPCID(2), textContent("late"))));
  client_->close();  // a second close is harmless
}

TEST_F(MCPClientTest, DestroyingTheClientClosesTheTransport) {
  transport_->server = handshakeThen();
  client_->connect();
  // The fixture's share keeps the transport alive, so its count of closes can still be read
  // afterwards.
  client_.reset();
  EXPECT_EQ(transport_->closes(), 1);
}

TEST_F(MCPClientTest, ASendFailureFailsOnlyThatRequest) {
  transport_->server = handshakeThen([](const JSONRPCRequest& request) {
    return std::optional(resultReply(request.id, textContent("fine")));
  });
  transport_->onSend = [](const std::string& message) {
    // Thrown before the server function is asked, so no reply to this request is ever pushed.
    if (message.find("refused") != std::string::npos) throw std::runtime_error("send refused");
  };
  client_->connect();
  // EXPECT_THROW checks only the type, so the inner catch compares the text and throws the same
  // exception on.
  EXPECT_THROW(
      {
        try {
          client_->callTool("refused");
        } catch (const std::runtime_error& error) {
          EXPECT_STREQ(error.what(), "send refused");
          throw;
        }
      },
      std::runtime_error);
  // The failed send left the session usable: the next request is sent, answered and matched as
  // usual.
  EXPECT_EQ(client_->callTool("other").content[0]["text"], "fine");
}

TEST_F(MCPClientTest, APassedDeadlineAbandonsTheRequestAndDropsItsLateReply) {
  transport_->server = handshakeThen();
  client_->connect();
  StderrCapture capture;
  // The deadline is a point in time on the client's clock, not a duration. Nothing answers this
  // call, so only the deadline can end it.
  EXPECT_THROW(client_->callTool("slow", std::nullopt, MCPClient::Clock::now() + 100ms),
               MCPRequestCancelled);
  transport_->push(compactJson(resultReply(JSONRPCID(2), textContent("late"))));

  // The client goes on working; the late reply was dropped without a log line.
  auto next = std::async(std::launch::async, [&] { return client_->callTool("next"); });
  transport_->waitForSent(4);
  // The abandoned request keeps its id 2 and this one gets 3, so the late reply cannot be taken
  // for the answer to the new call.
  transport_->push(compactJson(resultReply(JSONRPCID(3), textContent("on time"))));
  EXPECT_EQ(next.get().content[0]["text"], "on time");
  // The late reply was pushed before the one just received, so it has already been dealt with when
  // the log is compared.
  EXPECT_EQ(capture.text(), "");
}

TEST_F(MCPClientTest, ADeadlineHoldsEvenWhileTheTransportIsStuckInSend) {
  transport_->server = handshakeThen();
  client_->connect();
  // Set only after connect(), since the handshake's own sends would block here as well. From now
  // on send() returns only once close() has been called.
  transport_->onSend = [this](const std::string&) { transport_->waitForClose(); };
  const auto started = MCPClient::Clock::now();
  EXPECT_THROW(client_->callTool("stuck", std::nullopt, started + 200ms), MCPRequestCancelled);
  // Far above the 200 ms deadline, so a slow machine passes, while a call that waited for the
  // stuck send would not return at all.
  EXPECT_LT(MCPClient::Clock::now() - started, 10s);
  client_->close();  // releases the stuck send and joins its thread
}

TEST_F(MCPClientTest, AnUnansweredHandshakeGivesUpAtTheDeadlineAndCloses) {
  // No server function is set, so the initialize request is recorded and stays unanswered until
  // the deadline.
  EXPECT_THROW(client_->connect(MCPClient::Clock::now() + 100ms), MCPRequestCancelled);
  EXPECT_EQ(transport_->closes(), 1);
  EXPECT_FALSE(client_->isInitialized());
}

TEST_F(MCPClientTest, ACloseDuringTheTransportStartStopsWhatStarted) {
  // The start blocks (as it may while vault answers are pending) until the client is closed.
  std::promise<void> inStart;
  // Two promises fix the order: inStart tells that start() has been entered, and release holds it
  // there until close() has returned.
  std::promise<void> release;
  // The fake transport calls this without holding its lock, so close() can run on the test's
  // thread while the start is blocked.
  transport_->onStart = [&] {
    inStart.set_value();
    release.get_future().wait();
  };
  auto connecting = std::async(std::launch::async, [&] { client_->connect(); });
  inStart.get_future().wait();
  client_->close();
  // Now start() returns a stream to a client that is already closed. connect() has to notice this,
  // close the transport again and fail instead of beginning the handshake.
  release.set_value();
  expectMCPError([&] { connecting.get(); }, MCPError::Kind::processNotRunning, kNotRunning);
  EXPECT_EQ(transport_->closes(), 2);  // once by close(), once for what the start opened
}

}  // namespace
}  // namespace varno
