/*
 * Checks the curl-based HTTP client against a loopback server, and the loading of service
 * addresses from a file and the environment. The handlers record what reaches the server, so tests
 * can count requests, read their headers and wait until one is in flight before they interrupt it.
 * Failures are told apart by the error's kind: failed, timed out or cancelled. The address tests
 * load three times, from a missing file, from the shipped one and from a small file with variables
 * set over it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <future>
#include <stop_token>
#include <thread>

#include "Managers/Network/CurlHttpGet.hpp"
#include "Managers/Support/AppLog.hpp"
#include "QuorlMCP/Http/HTTPRequestError.hpp"
#include "Support/Endpoints.hpp"
#include "VarnoTestSupport/LoopbackServer.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"

namespace varno::testing {
namespace {

// The redirect and its target are both recorded: entry 0 carries the original query and entry 1 is
// the request the client made by itself. Status 201 shows that the final reply's own status is
// handed back, not the 302 and not a plain 200.
TEST(CurlHttpGet, FollowsRedirectsAndSendsItsUserAgent) {
  LoopbackServer server;
  server.server().Get("/moved", [&](const httplib::Request& request, httplib::Response& response) {
    server.record(request);
    response.status = 302;
    response.set_header("Location", server.url("/here"));
  });
  server.reply("/here", LoopbackServer::Reply{201, "body"});
  CurlHttpGet http;
  const HttpReply reply = http.get(server.url("/moved?a=1"));
  EXPECT_EQ(reply.status, 201);
  EXPECT_EQ(reply.body, "body");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].query, "a=1");
  EXPECT_EQ(headerValue(requests[1].headers, "User-Agent"), "Varno/1.0.0");
}

TEST(CurlHttpGet, RequestsWithoutReplyThrowASentenceAndCarryTheLibrarysWords) {
  // The capture has to start before the requests, or lines they logged would be missed.
  ScopedAppLogCapture log;
  CurlHttpGet http;
  EXPECT_THROW(http.get("file:///etc/passwd"), HTTPRequestError);
  try {
    // Port 1 on the loopback address is expected to have no listener, so the connection is refused
    // at once. The message names just the host, while the library's own wording is kept in
    // detail().
    http.get("http://127.0.0.1:1/");
    FAIL() << "no error";
  } catch (const HTTPRequestError& error) {
    EXPECT_EQ(error.kind(), HTTPRequestError::Kind::failed);
    EXPECT_STREQ(error.what(), "Couldn't connect to 127.0.0.1.");
    EXPECT_FALSE(error.detail().empty());
  }
  EXPECT_TRUE(log.lines().empty()) << "requests that fail quietly by design stay quiet";
}

TEST(CurlHttpGet, GoingAwayEndsRequestsInFlight) {
  LoopbackServer server;
  server.server().Get("/slow", [&](const httplib::Request& request, httplib::Response&) {
    server.record(request);
    server.stall();
  });
  auto http = std::make_unique<CurlHttpGet>();
  auto pending = std::async(std::launch::async, [&] { return http->get(server.url("/slow")); });
  // Waiting for the handler proves that the task has already gone through the pointer and that its
  // request is in flight. Without it, reset() could empty the pointer before the task reads it.
  ASSERT_TRUE(server.waitForRequests(1));
  // Destroying the client while another thread is inside get() has to end that transfer; the
  // waiting thread then gets a cancelled error through the future.
  http.reset();
  try {
    pending.get();
    FAIL() << "no error";
  } catch (const HTTPRequestError& error) {
    EXPECT_EQ(error.kind(), HTTPRequestError::Kind::cancelled);
  }
}

// A chunked reply of `bytes` bytes, three at a time, with `gap` before each piece.
void httpGetChunkedReply(LoopbackServer& server, const std::string& path, std::size_t bytes,
                         std::chrono::milliseconds gap = {}) {
  server.server().Get(
      path, [&server, bytes, gap](const httplib::Request& request, httplib::Response& response) {
        server.record(request);
        // A type the server does not compress, since compressing would hold the pieces back.
        response.set_chunked_content_provider(
            "application/octet-stream", [bytes, gap](std::size_t offset, httplib::DataSink& sink) {
              // The offset counts the bytes sent so far, so the reply ends when it reaches the
              // total. For 11 bytes the pieces are 3, 3, 3 and 2, and the call at offset 11 ends
              // the reply without another pause.
              if (offset >= bytes) {
                sink.done();
                return true;
              }
              std::this_thread::sleep_for(gap);
              const std::string piece(std::min<std::size_t>(3, bytes - offset), 'x');
              return sink.write(piece.data(), piece.size());
            });
      });
}

// Runs a request that should fail and returns the kind of its HTTPRequestError; other exceptions
// pass through to the test. FAIL() returns without a value and can't be used here, so a missing
// error is recorded with ADD_FAILURE. The kind returned after that is a filler: the test has
// failed even if it expected that kind.
HTTPRequestError::Kind httpGetFailureOf(const std::function<void()>& request) {
  try {
    request();
  } catch (const HTTPRequestError& error) {
    return error.kind();
  }
  ADD_FAILURE() << "no error";
  return HTTPRequestError::Kind::failed;
}

TEST(CurlHttpGet, ABodyPastItsLimitStopsTheTransferWhetherDeclaredOrNot) {
  LoopbackServer server;
  server.reply("/declared-10", LoopbackServer::Reply{200, std::string(10, 'x'), "text/plain"});
  server.reply("/declared-11", LoopbackServer::Reply{200, std::string(11, 'x'), "text/plain"});
  httpGetChunkedReply(server, "/chunked-10", 10);
  httpGetChunkedReply(server, "/chunked-11", 11);
  HttpRequestLimits limits;
  // The limit is inclusive: 10 bytes pass and 11 fail. A declared length can be judged before the
  // body arrives, while a chunked body has to be counted as it comes, going from 9 to 11 bytes at
  // the fourth piece.
  limits.maxBodyBytes = 10;
  CurlHttpGet http;
  for (const std::string kind : {"/declared-", "/chunked-"}) {
    EXPECT_EQ(http.get(server.url(kind + "10"), limits, {}).body, std::string(10, 'x'));
    EXPECT_EQ(httpGetFailureOf([&] { http.get(server.url(kind + "11"), limits, {}); }),
              HTTPRequestError::Kind::failed)
        << kind;
  }
  EXPECT_EQ(http.get(server.url("/chunked-11")).body.size(), 11u) << "the default limit is wide";
}

TEST(CurlHttpGet, TimeWithoutDataCountsFromTheLastDataAndTimeInAllFromTheStart) {
  LoopbackServer server;
  // Eight pieces 100 ms apart: 800 ms in all, never 500 ms without data.
  httpGetChunkedReply(server, "/dribble", 24, std::chrono::milliseconds(100));
  server.server().Get("/silent", [&](const httplib::Request& request, httplib::Response&) {
    server.record(request);
    server.stall();
  });
  CurlHttpGet http;
  // The first value limits the whole request and the second the time without data. The dribble's
  // 100 ms gaps stay well under 500 ms, while the silent path sends nothing and runs into that
  // limit long before the 60 seconds.
  const HttpRequestLimits patient{std::chrono::seconds(60), std::chrono::milliseconds(500)};
  EXPECT_EQ(http.get(server.url("/dribble"), patient, {}).body.size(), 24u);
  try {
    http.get(server.url("/silent"), patient, {});
    ADD_FAILURE() << "no error";
  } catch (const HTTPRequestError& error) {
    EXPECT_EQ(error.kind(), HTTPRequestError::Kind::timedOut);
    EXPECT_STREQ(error.what(), "127.0.0.1 didn't answer in time.");
  }
  // With no limit on silence, the 300 ms for the whole request must end the 800 ms dribble even
  // though data keeps arriving.
  const HttpRequestLimits hurried{std::chrono::milliseconds(300), std::nullopt};
  EXPECT_EQ(httpGetFailureOf([&] { http.get(server.url("/dribble"), hurried, {}); }),
            HTTPRequestError::Kind::timedOut);
}

TEST(CurlHttpGet, AStopEndsItsRequestOnly) {
  LoopbackServer server;
  server.server().Get("/slow", [&](const httplib::Request& request, httplib::Response&) {
    server.record(request);
    server.stall();
  });
  server.reply("/quick", LoopbackServer::Reply{200, "quick", "text/plain"});
  CurlHttpGet http;
  std::stop_source stop;
  auto pending = std::async(std::launch::async, [&] {
    return http.get(server.url("/slow"), HttpRequestLimits{}, stop.get_token());
  });
  // The stop must reach a request already in flight, which is a different case from the token
  // stopped beforehand that is tried below.
  ASSERT_TRUE(server.waitForRequests(1));
  stop.request_stop();
  EXPECT_EQ(httpGetFailureOf([&] { pending.get(); }), HTTPRequestError::Kind::cancelled);
  EXPECT_EQ(httpGetFailureOf([&] { http.get(server.url("/quick"), {}, stop.get_token()); }),
            HTTPRequestError::Kind::cancelled);
  // The one recorded request is /slow. This count has to be taken before the last get, which adds
  // a request of its own.
  EXPECT_EQ(server.requests().size(), 1u) << "a request stopped beforehand is never sent";
  // The same client still works without the stopped token, so a stop belongs to its request and
  // not to the client.
  EXPECT_EQ(http.get(server.url("/quick")).body, "quick");
}

using EndpointsTest = TemporaryHomeTest;

TEST_F(EndpointsTest, ShippedFileWithEnvironmentOverrides) {
  for (const char* variable :
       {"VARNO_REGISTRY_SERVERS_URL", "VARNO_FEATURED_URL", "VARNO_FAVICON_BASE_URL",
        "VARNO_CODE_HOST_WEB_ROOT", "VARNO_CODE_HOST_NAME", "VARNO_REGISTRY_CODE_HOST_PREFIX",
        "VARNO_SKILLS_SEARCH_BASE_URL", "VARNO_CODE_HOST_API_BASE_URL",
        "VARNO_CODE_HOST_RAW_BASE_URL"}) {
    // Variables set on the machine that runs the tests would otherwise override the values
    // expected below.
    environment_.unset(variable);
  }
  // A missing file is not an error. Of the fields checked here, the registry address alone has a
  // default; the others stay empty.
  const Endpoints missing = Endpoints::load(root_ / "none.json");
  EXPECT_EQ(missing.registryServersURL, "https://registry.modelcontextprotocol.io/v0/servers");
  EXPECT_EQ(missing.featuredManifestURL, std::nullopt);
  EXPECT_EQ(missing.codeHostWebRoot, std::nullopt);
  EXPECT_EQ(missing.skillsSearchBaseURL, std::nullopt) << "no service address is built in";
  EXPECT_EQ(missing.codeHostAPIBaseURL, std::nullopt);
  EXPECT_EQ(missing.codeHostRawBaseURL, std::nullopt);

  const Endpoints shipped =
      Endpoints::load(std::filesystem::path(VARNO_SOURCE_DIR) / "app/Resources/endpoints.json");
  EXPECT_EQ(shipped.faviconBaseURL, "https://www.google.com");
  EXPECT_EQ(shipped.codeHostWebRoot, "https://github.com");
  EXPECT_EQ(shipped.codeHostName, "github.com");
  EXPECT_EQ(shipped.registryCodeHostPrefix, "io.github");
  EXPECT_EQ(shipped.skillsSearchBaseURL, "https://skills.sh");
  EXPECT_EQ(shipped.codeHostAPIBaseURL, "https://api.github.com");
  EXPECT_EQ(shipped.codeHostRawBaseURL, "https://raw.githubusercontent.com/");

  const auto file = root_ / "endpoints.json";
  // The stream is a temporary that closes at the end of this statement, so the text is on disk
  // before it is loaded. The number given for the manifest address has the wrong type and must not
  // make the load fail.
  std::ofstream(file) << R"({"registryServersURL": "http://mirror.test/v0/servers",
                             "featuredManifestURL": 7, "codeHostName": "code.test"})";
  environment_.set("VARNO_FEATURED_URL", "http://127.0.0.1:9/featured.json");
  environment_.set("VARNO_CODE_HOST_NAME", "");
  environment_.set("VARNO_SKILLS_SEARCH_BASE_URL", "http://127.0.0.1:9");
  const Endpoints overridden = Endpoints::load(file);
  EXPECT_EQ(overridden.registryServersURL, "http://mirror.test/v0/servers");
  // The variable supplies this address in place of the file's unusable 7. The registry address
  // above comes from the file, as its variable is unset, and the skills address below comes from
  // its variable alone.
  EXPECT_EQ(overridden.featuredManifestURL, "http://127.0.0.1:9/featured.json");
  EXPECT_EQ(overridden.codeHostName, "code.test");
  EXPECT_EQ(overridden.skillsSearchBaseURL, "http://127.0.0.1:9");
}

}  // namespace
}  // namespace varno::testing
