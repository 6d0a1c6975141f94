/*
 * Sends unreadable lines into the router from both sides and checks what comes back. On the server
 * side, a fake child named "notes" has a tool that writes a given line as its reply, so the test
 * calls that tool through execute_tool and examines the router's answer. On the agent side, the
 * line goes straight to the program's standard input. Both table tests reuse one process for many
 * rows and then send an ordinary request, which shows that a bad line harms neither the connection
 * nor later calls.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RouterTestFixture.hpp"
#include "VarnoTestSupport/JsonFields.hpp"

// Every call is answered, whatever a server writes back: a line the router cannot read as a
// reply ends the call it answers with an error that names the server and what was wrong, and a
// line of the agent's that the router cannot read is answered with the JSON-RPC error for it.
namespace varno::testing {
namespace {

class RouterUnreadableReplies : public RouterTestFixture {
 protected:
  // The server is added in the constructor so that it is already configured when a test starts its
  // router.
  RouterUnreadableReplies() { addFakeServer("notes", {"--extra-tool", "reply_raw"}); }

  // The router's answer to a call of the child's reply_raw with this line.
  static AnyCodable answerTo(McpTestProcess& router, const std::string& line) {
    // The {id} inside a line stands for the id of the request the child is answering, which the
    // test cannot know beforehand.
    return router.callTool(
        "execute_tool", AnyCodable{{"name", "notes__reply_raw"}, {"arguments", {{"line", line}}}});
  }

  static std::string errorMessage(const AnyCodable& answer) {
    // Returning the whole answer as text lets a failed comparison show what came instead of an
    // error.
    if (!answer.contains("error")) return "no error: " + answer.dump();
    return field(field(answer, "error"), "message").get<std::string>();
  }
};

TEST_F(RouterUnreadableReplies, AReplyWhoseOnlyFaultIsALoneSurrogateArrivesWithReplacement) {
  auto router = startRouter();
  // What Python's json.dumps writes for the file name b"caf\xe9.txt" read with surrogate escapes.
  const AnyCodable answer = answerTo(
      *router,
      R"({"jsonrpc":"2.0","id":{id},"result":{"content":[{"type":"text","text":"caf\udce9.txt and \ud83d\ude00"}]}})");
  EXPECT_EQ(resultText(answer), "caf\uFFFD.txt and \U0001F600") << answer.dump();
  EXPECT_EQ(router->finish(), 0);
}

TEST_F(RouterUnreadableReplies, EveryUnreadableReplyOrErrorAnswersItsCallNamingTheServer) {
  // The brackets balance, so depth is the only thing wrong with that line.
  const std::string deep = std::string(600, '[') + std::string(600, ']');
  // Each line has one fault. With id 5, 0{id} becomes 05, and JSON allows no leading zero. The
  // code of 20 digits is valid JSON but larger than 18446744073709551615, the most an unsigned
  // 64-bit integer holds. Where the server sent a readable text such as "refused", the expected
  // message must still carry it.
  const struct {
    const char* what;
    std::string line;
    std::string fault;  // in the error's message, after the server's name
  } rows[] = {
      {"nesting past the limit",
       R"({"jsonrpc":"2.0","id":{id},"result":{"content":[],"deep":)" + deep + "}}",
       "sent a reply that could not be read: it is not JSON"},
      {"nan", R"({"jsonrpc":"2.0","id":{id},"result":{"content":[],"score":nan}})",
       "sent a reply that could not be read: it is not JSON"},
      {"+1", R"({"jsonrpc":"2.0","id":{id},"result":{"content":[],"n":+1}})",
       "sent a reply that could not be read: it is not JSON"},
      {"a trailing comma", R"({"jsonrpc":"2.0","id":{id},"result":{"content":[]},})",
       "sent a reply that could not be read: it is not JSON"},
      {"a cut-off line", R"({"jsonrpc":"2.0","id":{id},"result":{"content":[{"type":"te)",
       "sent a reply that could not be read: it is not JSON"},
      {"an id that cannot be read, one call waiting",
       R"({"jsonrpc":"2.0","result":{"content":[]},"id":0{id}})",
       "sent a reply that could not be read: it is not JSON"},
      {"no JSON-RPC version", R"({"id":{id},"result":{"content":[]}})",
       "sent a reply that could not be read: it is not a JSON-RPC message"},
      {"a code of 20 digits",
       R"({"jsonrpc":"2.0","id":{id},"error":{"code":73914825603173914825,"message":"refused"}})",
       "refused the request with an error that could not be read (its error's code is not a whole "
       "number a reply can carry): refused"},
      {"a fractional code",
       R"({"jsonrpc":"2.0","id":{id},"error":{"code":-32000.5,"message":"refused"}})",
       "(its error's code is not a whole number a reply can carry): refused"},
      {"a code of text",
       R"({"jsonrpc":"2.0","id":{id},"error":{"code":"E42","message":"refused"}})",
       "(its error's code is not a whole number a reply can carry): refused"},
      {"no message", R"({"jsonrpc":"2.0","id":{id},"error":{"code":-32000}})",
       "refused the request with an error that could not be read (its error has no message)"},
      {"a null message", R"({"jsonrpc":"2.0","id":{id},"error":{"code":-32000,"message":null}})",
       "(its error's message is not text)"},
      {"an error that is a plain text", R"({"jsonrpc":"2.0","id":{id},"error":"refused"})",
       "(its error is a plain text, not an object): refused"},
  };
  auto router = startRouter();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const AnyCodable answer = answerTo(*router, row.line);
    // The check has to stop the test here, because the message is read from that error next.
    ASSERT_TRUE(answer.contains("error")) << answer.dump();
    const std::string message = errorMessage(answer);
    EXPECT_EQ(message.rfind("Error: MCP invalid response: notes ", 0), 0u) << message;
    EXPECT_NE(message.find(row.fault), std::string::npos) << message;
    // The child is still there and answers what follows.
    EXPECT_EQ(resultText(router->callTool(
                  "execute_tool",
                  AnyCodable{{"name", "notes__echo"}, {"arguments", {{"message", "after"}}}})),
              "Echo: after");
  }
  EXPECT_EQ(router->finish(), 0);
}

TEST_F(RouterUnreadableReplies, ALineOfTheAgentsThatCannotBeReadIsAnsweredWithItsError) {
  // The id column is what the answer must carry: the line's own id where one can be made out, even
  // from a cut-off line, and null for +10, which is no JSON number, and for a batch. By the
  // JSON-RPC standard, -32700 is a parse error and -32600 an invalid request, so the latter goes
  // with lines that are proper JSON.
  const struct {
    const char* what;
    std::string line;
    AnyCodable id;
    std::int64_t code;
  } rows[] = {
      {"a trailing comma", R"({"jsonrpc":"2.0","id":7,"method":"tools/list",})", 7, -32700},
      {"not UTF-8", "{\"jsonrpc\":\"2.0\",\"id\":8,\"method\":\"caf\xe9\"}", 8, -32700},
      {"a cut-off line", R"({"jsonrpc":"2.0","id":"nine","method":"tools/li)", "nine", -32700},
      {"no id to be read", R"({"jsonrpc":"2.0","id":+10,"method":"tools/list"})", nullptr, -32700},
      {"a method that is no text", R"({"jsonrpc":"2.0","id":11,"method":5})", 11, -32600},
      {"a batch", R"([{"jsonrpc":"2.0","id":12,"method":"tools/list"}])", nullptr, -32600},
  };
  // Both programs must give the same answers; each gets its own process, which takes all the rows
  // in turn.
  for (const char* program : {"quorl-mcp-router", "varno-management-mcp"}) {
    McpTestProcess server(binary(program), environment());
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(program) + ": " + row.what);
      // The bytes go out raw because a JSON writer could not produce these lines. The newline ends
      // even the cut-off one, so the fault stays within its own line.
      server.sendRaw(row.line + "\n");
      // Waiting by the row's id tests the id as well as the code.
      const AnyCodable answer = server.waitForResponse(row.id);
      EXPECT_EQ(field(field(answer, "error"), "code"), row.code) << answer.dump();
    }
    // A request after them is answered as ever.
    EXPECT_TRUE(server.request("tools/list").contains("result"));
    EXPECT_EQ(server.finish(), 0);
  }
}

}  // namespace
}  // namespace varno::testing
