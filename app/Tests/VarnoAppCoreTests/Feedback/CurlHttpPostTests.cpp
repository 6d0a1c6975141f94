/*
 * Sends real requests with CurlHttpPost to a loopback HTTP server and checks both ends: the reply
 * or error the caller gets, and the request the server recorded. Handlers call record where a test
 * needs proof of what arrived, so an empty list shows that nothing reached them. Failures go
 * through postFailure, which turns the thrown HTTPRequestError into its kind for a plain
 * comparison.
 */
#include <gtest/gtest.h>

#include "Managers/Network/CurlHttpPost.hpp"
#include "QuorlMCP/Http/HTTPRequestError.hpp"
#include "VarnoTestSupport/LoopbackServer.hpp"

namespace varno::testing {
namespace {

// If post returns normally, ADD_FAILURE has already failed the test; the kind returned after it
// only satisfies the return type, and no test here expects cancelled.
HTTPRequestError::Kind postFailure(CurlHttpPost& http, const HttpPostRequest& request) {
  try {
    http.post(request);
  } catch (const HTTPRequestError& error) {
    return error.kind();
  }
  ADD_FAILURE() << "no error for " << request.url;
  return HTTPRequestError::Kind::cancelled;
}

TEST(CurlHttpPost, SendsItsHeadersAndBodyAndReturnsAnyStatus) {
  LoopbackServer server;
  server.server().Post("/echo", [&](const httplib::Request& request, httplib::Response& response) {
    server.record(request);
    response.status = 302;  // a redirect is an answer like any other: not followed
    response.set_header("Location", server.url("/elsewhere"));
    response.set_content("moved", "text/plain");
  });
  CurlHttpPost http;
  // The explicit length keeps the NUL in the body: 3 + 1 + 5 + 2 = 11 bytes. Built from the bare
  // literal, the string would end after "raw".
  const std::string body("raw\0bytes\r\n", 11);
  const HttpReply reply =
      http.post({server.url("/echo"), {{"Content-Type", "image/png"}}, body, {}});

  EXPECT_EQ(reply.status, 302);
  EXPECT_EQ(reply.body, "moved");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, body);
  EXPECT_EQ(headerValue(requests[0].headers, "Content-Type"), "image/png");
  EXPECT_EQ(requests[0].headers.count("Expect"), 0u);
  EXPECT_EQ(headerValue(requests[0].headers, "User-Agent"), "Varno/1.0.0");
}

TEST(CurlHttpPost, EachLimitEndsTheRequest) {
  LoopbackServer server;
  server.server().Post("/stall", [&](const httplib::Request& request, httplib::Response&) {
    server.record(request);
    server.stall();
  });
  server.server().Post("/large", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(std::string(4096, 'x'), "text/plain");
  });
  CurlHttpPost http;
  const auto limits = [](int totalMs, int idleMs, std::size_t bytes) {
    return HttpRequestLimits{std::chrono::milliseconds(totalMs), std::chrono::milliseconds(idleMs),
                             bytes};
  };
  // One limit is tight at a time: 200 ms idle against 60 s in total, then the reverse, so each
  // timer is shown to end the request by itself.
  EXPECT_EQ(postFailure(http, {server.url("/stall"), {}, "x", limits(60000, 200, 1 << 20)}),
            HTTPRequestError::Kind::timedOut);
  EXPECT_EQ(postFailure(http, {server.url("/stall"), {}, "x", limits(200, 60000, 1 << 20)}),
            HTTPRequestError::Kind::timedOut);
  // The cap is inclusive: the 4096-byte body fails against 1024 but passes against exactly 4096.
  EXPECT_EQ(postFailure(http, {server.url("/large"), {}, "x", limits(60000, 60000, 1024)}),
            HTTPRequestError::Kind::failed);
  EXPECT_EQ(http.post({server.url("/large"), {}, "x", limits(60000, 60000, 4096)}).body.size(),
            4096u);
}

TEST(CurlHttpPost, RefusesWhatWouldChangeTheRequest) {
  LoopbackServer server;
  server.server().Post(
      "/in", [&](const httplib::Request& request, httplib::Response&) { server.record(request); });
  CurlHttpPost http;
  // A line break would start a second header, and the length 2 keeps the NUL in the second value.
  for (const HttpHeader& header : std::vector<HttpHeader>{{"X-Id", "m\r\nX-Admin: yes"},
                                                          {"X-Id", std::string("m\0", 2)},
                                                          {"X Id", "m"},
                                                          {"", "m"}}) {
    EXPECT_EQ(postFailure(http, {server.url("/in"), {header}, "", {}}),
              HTTPRequestError::Kind::failed);
  }
  EXPECT_EQ(postFailure(http, {"file:///etc/passwd", {}, "", {}}), HTTPRequestError::Kind::failed);
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace varno::testing
