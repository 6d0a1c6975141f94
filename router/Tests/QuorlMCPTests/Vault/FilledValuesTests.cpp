#include <gtest/gtest.h>

#include <exception>
#include <string>

#include "QuorlMCP/Client/MCPError.hpp"
#include "QuorlMCP/Http/HTTPRequestError.hpp"
#include "QuorlMCP/Messages/JSONRPCMessages.hpp"
#include "QuorlMCP/Vault/FilledValues.hpp"
#include "QuorlMCP/Vault/UnresolvedSecretsError.hpp"

namespace varno {
namespace {

// The text and type of an error, as whoever catches it sees them.
std::string described(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const MCPError& failure) {
    return "MCPError " + std::to_string(static_cast<int>(failure.kind())) + " " +
           std::to_string(failure.code()) + ": " + failure.what();
  } catch (const HTTPRequestError& failure) {
    return "HTTPRequestError " + std::to_string(static_cast<int>(failure.kind())) + ": " +
           failure.what() + " / " + failure.detail();
  } catch (const UnresolvedSecretsError& failure) {
    return std::string("UnresolvedSecretsError: ") + failure.what();
  } catch (const JSONRPCError& failure) {
    return "JSONRPCError " + std::to_string(failure.code) + ": " + failure.message;
  } catch (const std::exception& failure) {
    return std::string("exception: ") + failure.what();
  }
}

// Every error leaving a transport keeps its kind and code; only the filled values go. A value
// too short to be a secret (a port) is not searched for and stays.
TEST(FilledValues, ErrorsKeepTheirKindAndLoseWhatWasFilled) {
  FilledValues filled;
  filled.add({"s3cret", "8931", ""});
  const std::string url = "http://127.0.0.1:8931/mcp?key=s3cret";
  const std::string shown = "http://127.0.0.1:8931/mcp?key=[REDACTED]";
  struct Case {
    std::exception_ptr error;
    std::string expected;
  };
  const Case cases[] = {
      {std::make_exception_ptr(MCPError::connectionFailed("HTTP 401 from n (" + url + ")")),
       "MCPError 0 0: MCP connection failed: HTTP 401 from n (" + shown + ")"},
      {std::make_exception_ptr(MCPError::requestFailed(-32000, "bad key s3cret")),
       "MCPError 1 -32000: MCP request failed [-32000]: bad key [REDACTED]"},
      {std::make_exception_ptr(MCPError::timeout("t " + url)),
       "MCPError 4 0: MCP timeout: t " + shown},
      {std::make_exception_ptr(MCPError::processNotRunning("it said s3cret")),
       "MCPError 5 0: MCP Subprocess is not running: it said [REDACTED]"},
      {std::make_exception_ptr(MCPError::processNotRunning()),
       "MCPError 5 0: MCP Subprocess is not running"},
      {std::make_exception_ptr(
           HTTPRequestError(HTTPRequestError::Kind::failed, "to " + url, "curl: " + url)),
       "HTTPRequestError 0: to " + shown + " / curl: " + shown},
      {std::make_exception_ptr(UnresolvedSecretsError("n", {"K"}, true)),
       described(std::make_exception_ptr(UnresolvedSecretsError("n", {"K"}, true)))},
      {std::make_exception_ptr(std::runtime_error("other " + url)),
       "MCPError 0 0: MCP connection failed: other " + shown},
      {std::make_exception_ptr(std::runtime_error("nothing filled here")),
       "exception: nothing filled here"},
  };
  for (const Case& c : cases) EXPECT_EQ(described(filled.shown(c.error)), c.expected);
  EXPECT_EQ(filled.shown(std::string_view("port 8931 key s3cret")), "port 8931 key [REDACTED]");
  EXPECT_EQ(FilledValues().shown(std::string_view("key s3cret")), "key s3cret");
}

// A server's refusal keeps its code; its message is shown, and so is every string of its data.
// However long the refusal, what is handed on is an excerpt, with or without values.
TEST(FilledValues, ARefusalIsShownAndCutWhateverItsLength) {
  FilledValues filled;
  filled.add({"Zq9s3cr3tKx7"});
  const JSONRPCError plain = filled.shownRefusal(JSONRPCError(-32000, "no", AnyCodable{{"a", 1}}));
  EXPECT_EQ(plain.message, "no");
  EXPECT_EQ(plain.data, AnyCodable({{"a", 1}}));
  const JSONRPCError named =
      filled.shownRefusal(JSONRPCError(-32000, "bad token Zq9s3cr3tKx7", AnyCodable{{"a", 1}}));
  EXPECT_EQ(named.code, -32000);
  EXPECT_EQ(named.message, "bad token [REDACTED]");
  EXPECT_EQ(named.data, AnyCodable({{"a", 1}}));
  const JSONRPCError inData = filled.shownRefusal(JSONRPCError(
      -32001, "no", AnyCodable{{"upstream", {{"body", "{\"token\":\"Zq9s3cr3tKx7\"}"}}}}));
  EXPECT_EQ(inData.message, "no");
  EXPECT_EQ(inData.data, AnyCodable({{"upstream", {{"body", "{\"token\":\"[REDACTED]\"}"}}}}));

  std::string huge;
  for (int i = 0; i < 200000; ++i) huge += "Zq9s3cr3tKx7";
  FilledValues none;
  for (const FilledValues* used : {&filled, &none}) {
    for (const std::exception_ptr& error :
         {std::make_exception_ptr(JSONRPCError(-32000, huge)),
          std::make_exception_ptr(MCPError::requestFailed(-32000, huge))}) {
      const std::string shown = described(used->shown(error));
      EXPECT_LE(shown.size(), FilledValues::kShownBytes + 100);
      EXPECT_NE(shown.find("(" + std::to_string(huge.size()) + " bytes)"), std::string::npos);
      EXPECT_EQ(shown.find("Zq9s3cr3tKx7") == std::string::npos, used == &filled) << shown;
    }
  }
}

}  // namespace
}  // namespace varno
