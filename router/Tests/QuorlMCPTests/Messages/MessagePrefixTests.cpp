#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorlMCP/Messages/MessagePrefix.hpp"

namespace varno {
namespace {

TEST(MessagePrefix, TellsTheIdentifierWhenItsWholeValueStandsInTheFirstBytes) {
  struct Case {
    std::string bytes;
    std::optional<JSONRPCID> id;
    bool namesMethod;
  };
  const std::string huge(100000, 'x');
  const std::vector<Case> cases = {
      {R"({"jsonrpc":"2.0","id":7,"result":{"content":[{"text":")" + huge, JSONRPCID(7), false},
      {R"( { "id" : "a\"b" , "error":{"message":")" + huge, JSONRPCID("a\"b"), false},
      {R"({"\u0069d":3,"result":")" + huge, JSONRPCID(3), false},
      // Members skipped on the way, nested and holding braces and quotes in their strings.
      {R"({"jsonrpc":"2.0","x":{"a":["}",{"b":"\"{"}],"c":-1.5e3},"id":12,"result":")" + huge,
       JSONRPCID(12), false},
      {R"({"jsonrpc":"2.0","id":null,"error":{"message":")" + huge, JSONRPCID(), false},
      // The identifier only after the text, or cut off: not known.
      {R"({"jsonrpc":"2.0","result":{"text":")" + huge, std::nullopt, false},
      {R"({"jsonrpc":"2.0","id":12)", std::nullopt, false},
      {R"({"jsonrpc":"2.0","id":"ab)", std::nullopt, false},
      {R"({"id":{"nested":1},"result":")" + huge, JSONRPCID(), false},
      // The peer's own request or notification.
      {R"({"jsonrpc":"2.0","id":4,"method":"sampling/createMessage","params":{"x":")" + huge,
       JSONRPCID(4), true},
      {R"({"jsonrpc":"2.0","method":"notifications/message","params":{"data":")" + huge,
       std::nullopt, true},
      // Not an object, or no member name: nothing known.
      {"[1,2,3", std::nullopt, false},
      {huge, std::nullopt, false},
      {R"({"id" 3})", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 80));
    const MessagePrefix prefix = MessagePrefix::read(c.bytes);
    EXPECT_EQ(prefix.id, c.id);
    EXPECT_EQ(prefix.namesMethod, c.namesMethod);
  }
}

}  // namespace
}  // namespace varno
