/*
 * Pins the wire format of the JSON-RPC layer: how one line of text is sorted into request,
 * notification or response, which lines are refused, and what exact text goes back out. Decoding
 * starts at JSONRPCMessage::decodeLine and encoding ends in encodeLine or compactJson, so a change
 * to member order or escaping shows up here as a failed string comparison. The last tests fix the
 * texts of the two error types.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "QuorlMCP/Messages/JSONRPCMessages.hpp"
#include "QuorlMCP/Client/MCPError.hpp"
#include "QuorlMCPStore/Json/JsonWriter.hpp"

namespace varno {
namespace {

// A method makes the message a request if an id member is there, even a null one, and a
// notification if not. Without a method it is a response, even when it has neither result nor
// error, as the last case shows.
TEST(JSONRPCMessage, ClassifiesByPresenceOfMembers) {
  struct Case {
    const char* line;
    const char* kind;
  };
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":7,"method":"tools/list"})", "request"},
      {R"({"jsonrpc":"2.0","id":null,"method":"x"})", "request"},
      {R"({"jsonrpc":"2.0","id":1,"method":"x","result":{}})", "request"},
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", "notification"},
      {R"({"jsonrpc":"2.0","id":"a","result":{}})", "response"},
      {R"({"jsonrpc":"2.0","id":3,"result":null})", "response"},
      {R"({"id":3,"jsonrpc":"2.0"})", "response"},
  };
  for (const auto& c : cases) {
    const auto message = JSONRPCMessage::decodeLine(c.line);
    const char* kind = message.request()    ? "request"
                       : message.response() ? "response"
                                            : "notification";
    EXPECT_STREQ(kind, c.kind) << c.line;
  }
}

TEST(JSONRPCMessage, RejectsBadVersionsBatchesAndMissingMembers) {
  struct Case {
    const char* line;
    const char* error;  // substring of the error text, or empty
  };
  const Case cases[] = {
      {R"({"jsonrpc":"1.0","id":1,"method":"x"})", "Invalid JSON-RPC version"},
      {R"({"id":1,"method":"x"})", "jsonrpc"},
      {R"({"jsonrpc":2,"id":1,"method":"x"})", "jsonrpc"},
      {R"([{"jsonrpc":"2.0","id":1,"method":"x"}])", ""},
      {R"({"jsonrpc":"2.0","id":1,"method":5})", "method"},
      {R"({"jsonrpc":"2.0","method":"x","params":[1]})", "params"},
      {R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601}})", "message"},
      {"not json", ""},
  };
  for (const auto& c : cases) {
    // Just JSONRPCDecodeError is caught, so a parser exception that decodeLine let through
    // unconverted would fail the test.
    try {
      JSONRPCMessage::decodeLine(c.line);
      ADD_FAILURE() << "decoded: " << c.line;
    } catch (const JSONRPCDecodeError& error) {
      EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos)
          << c.line << " -> " << error.what();
    }
  }
}

TEST(JSONRPCMessage, RequestRoundTripOmitsAbsentParams) {
  // The carriage return left by a CRLF line ending must not upset the decoder.
  const auto message =
      JSONRPCMessage::decodeLine("{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"tools/list\"}\r");
  ASSERT_TRUE(message.request());
  EXPECT_EQ(message.request()->id, JSONRPCID(7));
  EXPECT_FALSE(message.request()->params.has_value());
  // Encoding does not echo the input: members come out in alphabetical order, the slash is escaped
  // and a line feed ends the message.
  EXPECT_EQ(encodeLine(*message.request()),
            "{\"id\":7,\"jsonrpc\":\"2.0\",\"method\":\"tools\\/list\"}\n");
}

TEST(JSONRPCMessage, NullResultMeansNoResult) {
  const auto message = JSONRPCMessage::decodeLine(R"({"jsonrpc":"2.0","id":3,"result":null})");
  ASSERT_TRUE(message.response());
  EXPECT_FALSE(message.response()->result.has_value());
  EXPECT_FALSE(message.response()->error.has_value());
}

// An id of an unusable kind becomes the null id instead of throwing, while 3.0 counts as the
// integer 3.
TEST(JSONRPCID, DecodesLeniently) {
  EXPECT_TRUE(JSONRPCID::fromJson(true).isNull());
  EXPECT_TRUE(JSONRPCID::fromJson(1.5).isNull());
  EXPECT_TRUE(JSONRPCID::fromJson(AnyCodable::object()).isNull());
  EXPECT_EQ(JSONRPCID::fromJson(3.0), JSONRPCID(3));
  EXPECT_NE(JSONRPCID::fromJson("1"), JSONRPCID::fromJson(1));
  // The standard lets unequal keys share a hash, so this asks more than equality does: text "1"
  // and number 1 must hash apart.
  EXPECT_NE(std::hash<JSONRPCID>{}(JSONRPCID("1")), std::hash<JSONRPCID>{}(JSONRPCID(1)));
}

TEST(JSONRPCResponse, NullIdIsWrittenAndAbsentMembersAreLeftOut) {
  JSONRPCResponse response(JSONRPCID(), AnyCodable::object());
  EXPECT_EQ(compactJson(response.toJson()), R"({"id":null,"jsonrpc":"2.0","result":{}})");
  JSONRPCResponse failed(JSONRPCID(2), std::nullopt, JSONRPCError(-32601, "nope"));
  EXPECT_EQ(compactJson(failed.toJson()),
            R"({"error":{"code":-32601,"message":"nope"},"id":2,"jsonrpc":"2.0"})");
}

TEST(JSONRPCResponse, NaNInTheResultFailsToEncode) {
  // Building the response with NaN must succeed; the failure belongs to encoding.
  JSONRPCResponse response(JSONRPCID(1), AnyCodable{{"x", std::nan("")}});
  EXPECT_THROW(encodeLine(response), JsonEncodeError);
}

TEST(JSONRPCError, DecodesAndDescribesItself) {
  const auto response = JSONRPCMessage::decodeLine(
      R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"Method not found"}})");
  // Both levels are checked first because the next line dereferences them.
  ASSERT_TRUE(response.response() && response.response()->error);
  EXPECT_STREQ(response.response()->error->what(), "JSON-RPC Error [-32601]: Method not found");
}

TEST(MCPError, Texts) {
  EXPECT_STREQ(MCPError::connectionFailed("Session not initialized").what(),
               "MCP connection failed: Session not initialized");
  EXPECT_STREQ(MCPError::requestFailed(-1, "bad").what(), "MCP request failed [-1]: bad");
  EXPECT_STREQ(MCPError::toolNotFound("t").what(), "MCP tool not found: t");
  EXPECT_STREQ(MCPError::invalidResponse("x").what(), "MCP invalid response: x");
  EXPECT_STREQ(MCPError::timeout("y").what(), "MCP timeout: y");
  EXPECT_STREQ(MCPError::processNotRunning().what(), "MCP Subprocess is not running");
}

}  // namespace
}  // namespace varno
