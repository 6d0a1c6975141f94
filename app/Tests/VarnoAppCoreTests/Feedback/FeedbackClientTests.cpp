/*
 * Drives FeedbackClient::submit against a local service and checks the whole exchange: one ticket
 * request, then one upload per attachment below the returned id, and a result with that id and the
 * attachments that were not accepted. Tests queue replies with answer before they submit, then
 * read service_ for what arrived and http_ for what the client asked to send. Without a ticket id
 * there are no uploads, and failures of the ticket request come out as a FeedbackError.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Feedback/FeedbackServiceFixture.hpp"
#include "Managers/Feedback/FeedbackClient.hpp"
#include "Managers/Feedback/FeedbackError.hpp"

namespace varno::testing {
namespace {

using Kind = FeedbackError::Kind;
using ::testing::ElementsAre;

using FeedbackClientTest = FeedbackServiceTest;

// The data holds a NUL, so its length of 6 is given: \x89, P, N, G, NUL and \1. An upload that
// stopped at the NUL would not match it.
const FeedbackAttachment kImage{std::string("\x89PNG\0\1", 6), "image/png", AttachmentKind::image,
                                "shot.png"};
const FeedbackAttachment kCrash{"crash text", "application/octet-stream", AttachmentKind::crash,
                                "Varno-1.crash"};

// Names keep the order of the request's list, so ElementsAre checks the order and also that no
// further header was added.
std::vector<std::string> headerNames(const HttpPostRequest& request) {
  std::vector<std::string> names;
  for (const auto& header : request.headers) names.push_back(header.name);
  return names;
}

TEST_F(FeedbackClientTest, TicketThenEachUploadBelowTheBasePath) {
  answer("/api/ticket", {{200, R"({"ok":true,"ticketId":"T-1","extra":[1]})"}});
  // The first upload is answered 201, which is no success; the second still goes.
  answer("/api/ticket/T-1/attachment", {{201, "{}"}, {200, "{}"}});
  const FeedbackClient client(config(), http_);

  const FeedbackSubmitResult result =
      client.submit(FeedbackKind::bug, "\n\n  hi \u00a0\n", std::nullopt, {kImage, kCrash});

  // Only kImage is listed as failed, since it met the 201 and kCrash the 200.
  EXPECT_EQ(result, (FeedbackSubmitResult{"T-1", {kImage}}));
  const auto requests = service_.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].path, "/api/ticket");
  // Compared as text, so the key order counts too. A missing contact or token is sent as null, not
  // left out.
  EXPECT_EQ(requests[0].body,
            R"({"machineId":"m","kind":"bug","message":"hi","appVersion":"1.0.0",)"
            R"("osVersion":"6.1.0","contact":null,"token":null,"website":""})");
  EXPECT_EQ(headerValue(requests[0].headers, "Content-Type"), "application/json");
  EXPECT_EQ(headerValue(requests[0].headers, "X-Machine-Id"), "") << "the id is in the body";

  // Request 0 is the ticket; uploads 1 and 2 follow in the order the attachments were given.
  for (const std::size_t upload : {1u, 2u}) {
    const auto& request = requests[upload];
    const auto& attachment = upload == 1 ? kImage : kCrash;
    EXPECT_EQ(request.path, "/api/ticket/T-1/attachment");
    EXPECT_EQ(request.body, attachment.data);
    EXPECT_EQ(headerValue(request.headers, "Content-Type"), attachment.contentType);
    EXPECT_EQ(headerValue(request.headers, "X-Machine-Id"), "m");
    EXPECT_EQ(headerValue(request.headers, "X-Attachment-Kind"), rawValue(attachment.kind));
    EXPECT_EQ(request.headers.count("X-Token"), 0u);
  }
  // Taken from http_ and not from the service, because a request on the wire also carries headers
  // the transport adds, such as Host.
  const auto asked = http_.requests();
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_THAT(headerNames(asked[1]),
              ElementsAre("Content-Type", "X-Machine-Id", "X-Attachment-Kind"));
}

TEST_F(FeedbackClientTest, ContactAndTokenTravelAsGiven) {
  const FeedbackToken token{1, "ES256", "p/1", "s"};
  answer("/ticket", {{200, R"({"ok":true,"ticketId":"T-2"})"}});
  answer("/ticket/T-2/attachment", {{200, ""}});
  const FeedbackClient client(config(token, ""), http_);

  const auto result = client.submit(FeedbackKind::feedback, "Löwe 🦁",
                                    std::string(" me@example.test "), {kCrash});

  EXPECT_EQ(result, (FeedbackSubmitResult{"T-2", {}}));
  const auto requests = service_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/ticket");
  // The contact keeps its outer blanks, unlike the message. The slash of the payload p/1 is
  // written as \/, which JSON reads back as the same character.
  EXPECT_EQ(requests[0].body,
            R"({"machineId":"m","kind":"feedback","message":"Löwe 🦁","appVersion":"1.0.0",)"
            R"("osVersion":"6.1.0","contact":" me@example.test ",)"
            R"("token":{"v":1,"alg":"ES256","payload":"p\/1","sig":"s"},"website":""})");
  // Parsed before it is compared, so the layout of the header's JSON does not matter, only the
  // token it yields.
  EXPECT_EQ(FeedbackToken::fromJsonText(headerValue(requests[1].headers, "X-Token")), token);
  EXPECT_THAT(headerNames(http_.requests()[1]),
              ElementsAre("Content-Type", "X-Machine-Id", "X-Attachment-Kind", "X-Token"));
}

TEST_F(FeedbackClientTest, TicketRepliesMapByStatusAndCodeTogether) {
  struct Case {
    int status;
    std::string body;
    std::optional<FeedbackError> error;  // none: a ticket without an id
  };
  // A code counts only with its own status: bad_token gives badToken at 401 but a plain server
  // error at 400, and 429 means rateLimited only beside rate_limited. A 200 needs "ok" to be true
  // and an id, if present, to be a string.
  const std::vector<Case> cases = {
      {200, R"({"ok":true})", std::nullopt},
      {200, R"({"ok":false,"ticketId":"T"})", FeedbackError::of(Kind::decoding)},
      {200, R"({"ticketId":"T"})", FeedbackError::of(Kind::decoding)},
      {200, R"({"ok":true,"ticketId":7})", FeedbackError::of(Kind::decoding)},
      {200, "<html>", FeedbackError::of(Kind::decoding)},
      {400, R"({"error":"bad_message"})", FeedbackError::of(Kind::badMessage)},
      {400, R"({"error":"missing_machine_id"})", FeedbackError::of(Kind::missingMachineId)},
      {401, R"({"error":"bad_token"})", FeedbackError::of(Kind::badToken)},
      {429, R"({"ok":false,"error":"rate_limited"})", FeedbackError::of(Kind::rateLimited)},
      {400, R"({"error":"bad_token"})", FeedbackError::server(400, "bad_token")},
      {429, R"({})", FeedbackError::server(429)},
      {400, R"({"error":"unknown_kind"})", FeedbackError::server(400, "unknown_kind")},
      {502, "Bad Gateway", FeedbackError::server(502)},
      // A reply that does not decode as a whole has no code, even beside a good "error".
      {500, R"({"ok":"no","error":"boom"})", FeedbackError::server(500)},
  };
  const FeedbackClient client(config(), http_);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    answer("/api/ticket", {{c.status, c.body}});
    try {
      // A normal return is right only for the case without an error, and a throw only with exactly
      // the expected one. With no id to upload to, both attachments come back as failed.
      const auto result = client.submit(FeedbackKind::bug, "  ", std::nullopt, {kImage, kCrash});
      EXPECT_FALSE(c.error) << "no error";
      EXPECT_EQ(result, (FeedbackSubmitResult{std::nullopt, {kImage, kCrash}}));
    } catch (const FeedbackError& error) {
      EXPECT_EQ(std::optional(error), c.error) << error.what();
    }
  }
  // Only ticket requests: without an id nothing is uploaded. A blank message went as "".
  for (const auto& request : service_.requests()) {
    EXPECT_EQ(request.path, "/api/ticket");
    EXPECT_THAT(request.body, ::testing::HasSubstr(R"("message":"")"));
  }
}

TEST_F(FeedbackClientTest, FailuresBeforeAnyReply) {
  // The provider yields no identity, so submit must throw before it asks http_ for anything.
  FeedbackConfig nobody = config();
  nobody.identityProvider = [] { return std::optional<FeedbackIdentity>(); };
  try {
    FeedbackClient(nobody, http_).submit(FeedbackKind::bug, "hi", std::nullopt);
    FAIL() << "no error";
  } catch (const FeedbackError& error) {
    EXPECT_EQ(error, FeedbackError::of(Kind::missingIdentity));
  }
  EXPECT_TRUE(http_.requests().empty());

  FeedbackConfig closed = config();
  // Relies on nothing listening on port 1 of the loopback address, so that the connection fails
  // and no reply exists to map.
  closed.baseURL = "http://127.0.0.1:1/api";
  try {
    FeedbackClient(closed, http_).submit(FeedbackKind::bug, "hi", std::nullopt);
    FAIL() << "no error";
  } catch (const FeedbackError& error) {
    EXPECT_EQ(error.kind(), Kind::network);
    EXPECT_FALSE(error.message().empty());
  }
}

// An id of ".." is the hard case: left bare in the URL, /api/ticket/../attachment would resolve to
// /api/attachment and miss the ticket.
TEST_F(FeedbackClientTest, TicketIdStaysOnePathSegment) {
  answer("/api/ticket", {{200, R"({"ok":true,"ticketId":".."})"}});
  // The route has the dots decoded, as the service sees the path once the escapes are undone.
  answer("/api/ticket/../attachment", {{200, "{}"}});
  const FeedbackClient client(config(), http_);
  EXPECT_EQ(client.submit(FeedbackKind::bug, "hi", std::nullopt, {kImage}),
            (FeedbackSubmitResult{"..", {}}));
  ASSERT_EQ(http_.requests().size(), 2u);
  // Encoded dots are no dot segment: nothing resolves them away on the way.
  EXPECT_THAT(http_.requests()[1].url,
              ::testing::MatchesRegex(".*/api/ticket/%2[Ee]%2[Ee]/attachment"));
  EXPECT_EQ(service_.requests()[1].path, "/api/ticket/../attachment");
}

}  // namespace
}  // namespace varno::testing
