#include <gtest/gtest.h>

#include <exception>
#include <string>

#include "QuorlMCP/Client/MCPError.hpp"
#include "QuorlMCP/Http/HTTPRequestError.hpp"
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
  } catch (const std::exception& failure) {
    return std::string("exception: ") + failure.what();
  }
}

// Every error leaving a transport keeps its kind and code; only the filled values go.
TEST(FilledValues, ErrorsKeepTheirKindAndLoseWhatWasFilled) {
  FilledValues filled;
  filled.add({"s3cret", "8931", ""});
  const std::string url = "http://127.0.0.1:8931/mcp?key=s3cret";
  const std::string shown = "http://127.0.0.1:[REDACTED]/mcp?key=[REDACTED]";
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
  EXPECT_EQ(filled.shown(std::string_view("port 8931")), "port [REDACTED]");
  EXPECT_EQ(FilledValues().shown(std::string_view("port 8931")), "port 8931");
}

}  // namespace
}  // namespace varno
