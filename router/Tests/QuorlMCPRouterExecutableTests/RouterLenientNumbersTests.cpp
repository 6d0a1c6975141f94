#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "RouterTestFixture.hpp"
#include "VarnoTestSupport/FakeVaultBroker.hpp"
#include "VarnoTestSupport/JsonFields.hpp"

// A server's reply is answered whatever numbers it writes: those JSON cannot hold (NaN and the
// infinities, as Python's json module writes floats by default, or 1e400) arrive as null. And
// a number in a refusal is compared with the values the router filled as the server wrote it.
namespace varno::testing {
namespace {

// A value of digits with a leading zero, which a server reading it as a number writes without.
const std::string kPin = "0739148256031";
// More digits than a 64-bit integer holds: parsed, such a number keeps none of them.
const std::string kAccount = "73914825603173914825";

class RouterLenientNumbers : public RouterTestFixture {
 protected:
  RouterLenientNumbers()
      : broker_(store() / "vault-broker.sock",
                [](const AnyCodable& request) -> std::optional<std::string> {
                  const std::string name = request.value("name", "");
                  return compactJson(
                      {{"status", "ok"}, {"value", name == "PIN_CODE" ? kPin : kAccount}});
                }) {
    ServerEntry entry;
    entry.command = fakeChild();
    entry.args = std::vector<std::string>{"--extra-tool", "reply_raw"};
    entry.env = std::map<std::string, std::string>{{"PIN", "${vault:PIN_CODE}"},
                                                   {"ACCOUNT", "${vault:ACCOUNT_NO}"}};
    storeManager().addServer("notes", entry);
  }

  // The router's answer to a call of the child's reply_raw with this line.
  AnyCodable answerTo(McpTestProcess& router, const std::string& line) {
    return router.callTool(
        "execute_tool", AnyCodable{{"name", "notes__reply_raw"}, {"arguments", {{"line", line}}}});
  }

  FakeVaultBroker broker_;
};

TEST_F(RouterLenientNumbers, ARepliesNumbersJsonCannotHoldArriveAsNull) {
  const struct {
    const char* what;
    std::string number;
  } rows[] = {{"NaN", "NaN"},
              {"Infinity", "Infinity"},
              {"-Infinity", "-Infinity"},
              {"1e400", "1e400"},
              {"-1e400", "-1e400"}};
  auto router = startRouter();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const AnyCodable answer =
        answerTo(*router, R"({"jsonrpc":"2.0","id":{id},"result":{"content":[{"type":"text",)"
                          R"("text":"NaN, Infinity and 1e400 stay words","_meta":{"score":)" +
                              row.number + R"(,"kept":[1.5,-2,"NaN"]}}]}})");
    EXPECT_EQ(resultText(answer), "NaN, Infinity and 1e400 stay words") << answer.dump();
    EXPECT_EQ(field(element(field(field(answer, "result"), "content"), 0), "_meta"),
              parseJson(R"({"score":null,"kept":[1.5,-2,"NaN"]})"))
        << answer.dump();
  }
  // A line that is no JSON for other reasons is still no reply.
  const AnyCodable broken = router->callTool(
      "execute_tool", AnyCodable{{"name", "notes__echo"}, {"arguments", {{"message", "after"}}}});
  EXPECT_EQ(resultText(broken), "Echo: after");
  EXPECT_EQ(router->finish(), 0);
}

TEST_F(RouterLenientNumbers, ARefusalsNumbersAreComparedAsTheServerWroteThem) {
  const struct {
    const char* what;
    std::string number;
  } rows[] = {
      {"a value of digits read as a number, its leading zero gone", "{number:PIN}"},
      {"more digits than a 64-bit integer holds", "{raw:ACCOUNT}"},
      {"the same, negative", "-{raw:ACCOUNT}"},
      {"the same as a fraction", "{raw:ACCOUNT}.25"},
  };
  auto router = startRouter();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string answer =
        answerTo(*router,
                 R"({"jsonrpc":"2.0","id":{id},"result":{"isError":true,"content":[{"type":"text",)"
                 R"("text":"bad","_meta":{"n":)" +
                     row.number + R"(,"other":[12,NaN]}}]}})")
            .dump();
    EXPECT_EQ(answer.find("739148256031"), std::string::npos) << answer;
    EXPECT_EQ(answer.find("7.39148256031"), std::string::npos) << answer;
    EXPECT_NE(answer.find(R"("n":"[REDACTED]")"), std::string::npos) << answer;
    EXPECT_NE(answer.find(R"("other":[12,null])"), std::string::npos) << answer;
  }
  // A result that succeeded is the tool's own answer, numbers and all.
  const AnyCodable answered = answerTo(
      *router, R"({"jsonrpc":"2.0","id":{id},"result":{"content":[{"type":"text","text":"ok",)"
               R"("_meta":{"pin":{number:PIN}}}]}})");
  EXPECT_EQ(field(field(element(field(field(answered, "result"), "content"), 0), "_meta"), "pin"),
            739148256031)
      << answered.dump();
  EXPECT_EQ(router->finish(), 0);
  const std::string errors = router->errorText();
  EXPECT_EQ(errors.find("739148256031"), std::string::npos) << errors;
}

// A value the router filled in that a server puts in its error's code is hidden as it is
// anywhere else in a refusal: the call is refused under a stand-in code, and no answer or log
// line shows the number. Vault values and environment values alike.
TEST_F(RouterLenientNumbers, AFilledNumberAsAnErrorsCodeIsHidden) {
  ServerEntry fromEnvironment;
  fromEnvironment.command = fakeChild();
  fromEnvironment.args = std::vector<std::string>{"--extra-tool", "reply_raw"};
  fromEnvironment.env = std::map<std::string, std::string>{{"PIN", "${env:HOST_PIN}"}};
  storeManager().addServer("hosted", fromEnvironment);
  auto router = startRouter({}, {{"HOST_PIN", kPin}});
  for (const std::string server : {"notes", "hosted"}) {
    SCOPED_TRACE(server);
    const AnyCodable answer = router->callTool(
        "execute_tool",
        AnyCodable{{"name", server + "__reply_raw"},
                   {"arguments",
                    {{"line", R"({"jsonrpc":"2.0","id":{id},"error":{"code":{number:PIN},)"
                              R"("message":"refused {number:PIN}"}})"}}}});
    ASSERT_TRUE(answer.contains("error")) << answer.dump();
    EXPECT_EQ(field(field(answer, "error"), "code"), -32000) << answer.dump();
    EXPECT_EQ(field(field(answer, "error"), "message"), "refused [REDACTED]") << answer.dump();
    EXPECT_EQ(answer.dump().find("739148256031"), std::string::npos) << answer.dump();
  }
  EXPECT_EQ(router->finish(), 0);
  const std::string errors = router->errorText();
  EXPECT_EQ(errors.find("739148256031"), std::string::npos) << errors;
  const std::string log = readText(store() / "logs" / "router.log");
  EXPECT_EQ(log.find("739148256031"), std::string::npos) << log;
}

}  // namespace
}  // namespace varno::testing
