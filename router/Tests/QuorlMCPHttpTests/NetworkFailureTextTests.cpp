/*
 * Pins the exact wording users see when a request fails, and the rule for taking the host name out
 * of a URL. Two table-driven tests pass a libcurl result or an HTTP status, together with a host,
 * to NetworkFailureText and compare whole sentences, so a change of wording there must be matched
 * here. The last test covers the host text that such sentences are built around.
 */
#include <gtest/gtest.h>

#include "QuorlMCP/Http/NetworkFailureText.hpp"

namespace varno {
namespace {

// The host is an argument of its own because a CURLcode carries no address. The last two rows pass
// an empty host: the sentence then says "the server", capitalised when it comes first.
TEST(NetworkFailureText, EachKindOfFailureReadsAsOneSentenceNamingTheHost) {
  struct Case {
    CURLcode result;
    std::string host;
    std::string sentence;
  };
  const std::vector<Case> cases{
      {CURLE_COULDNT_CONNECT, "127.0.0.1", "Couldn't connect to 127.0.0.1."},
      {CURLE_COULDNT_RESOLVE_HOST, "registry.example",
       "Couldn't find the server registry.example; check the address and your internet "
       "connection."},
      {CURLE_COULDNT_RESOLVE_PROXY, "a.example",
       "Couldn't reach a.example because the proxy server could not be found."},
      {CURLE_OPERATION_TIMEDOUT, "a.example", "a.example didn't answer in time."},
      {CURLE_PEER_FAILED_VERIFICATION, "a.example",
       "Couldn't make a secure connection to a.example."},
      {CURLE_SSL_CONNECT_ERROR, "a.example", "Couldn't make a secure connection to a.example."},
      {CURLE_RECV_ERROR, "a.example", "The connection to a.example was lost before it answered."},
      {CURLE_GOT_NOTHING, "a.example", "The connection to a.example was lost before it answered."},
      {CURLE_WEIRD_SERVER_REPLY, "a.example", "a.example sent a reply that could not be read."},
      {CURLE_TOO_MANY_REDIRECTS, "a.example", "a.example redirected the request too many times."},
      {CURLE_FILESIZE_EXCEEDED, "a.example",
       "The reply from a.example is larger than the application accepts."},
      {CURLE_OUT_OF_MEMORY, "a.example", "Couldn't reach a.example."},
      {CURLE_COULDNT_CONNECT, "", "Couldn't connect to the server."},
      {CURLE_OPERATION_TIMEDOUT, "", "The server didn't answer in time."},
  };
  // Expectations do not stop the loop, so one run reports each row that differs; the streamed
  // number tells which.
  for (const auto& c : cases) {
    EXPECT_EQ(NetworkFailureText::forTransfer(c.result, c.host), c.sentence) << c.result;
  }
}

// The code is kept in brackets even where two share a meaning, as 401 and 403 do. 302 shows the
// fallback for a status without wording of its own.
TEST(NetworkFailureText, AnErrorStatusSaysWhatItMeansAndKeepsItsCode) {
  struct Case {
    long status;
    std::string sentence;
  };
  const std::vector<Case> cases{
      {401, "a.example refused the request (HTTP 401)."},
      {403, "a.example refused the request (HTTP 403)."},
      {404, "a.example has nothing at this address (HTTP 404)."},
      {429, "a.example is busy; try again later (HTTP 429)."},
      {503, "a.example had a problem answering (HTTP 503)."},
      {302, "a.example answered with an error (HTTP 302)."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NetworkFailureText::forStatus(c.status, "a.example"), c.sentence) << c.status;
  }
  // 500 and 503 read alike, and an empty host becomes "The server" here too.
  EXPECT_EQ(NetworkFailureText::forStatus(500, ""),
            "The server had a problem answering (HTTP 500).");
}

TEST(NetworkFailureText, TheHostIsTheAddressesOwnWithoutPortOrUser) {
  EXPECT_EQ(NetworkFailureText::hostOf("http://127.0.0.1:9/v0/servers?q=x"), "127.0.0.1");
  // User, password and path are dropped, but the capitals stay as typed.
  EXPECT_EQ(NetworkFailureText::hostOf("https://user:pw@Registry.Example/a"), "Registry.Example");
  // An IPv6 host keeps its brackets, so its colons cannot be taken for a port.
  EXPECT_EQ(NetworkFailureText::hostOf("http://[::1]:8080/"), "[::1]");
  // A text that does not parse gives an empty host, which the sentences above can still take.
  EXPECT_EQ(NetworkFailureText::hostOf("not a url"), "");
}

}  // namespace
}  // namespace varno
