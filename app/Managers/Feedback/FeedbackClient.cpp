/*
 * Sends feedback to a web service as a JSON ticket, then uploads each attachment in a request of
 * its own under the ticket's id. The two steps fail differently: trouble with the ticket is thrown
 * as a FeedbackError, while a failed upload only puts its attachment in the result's list, since
 * the ticket already exists by then. One identity is fetched per submission and used for the
 * ticket and its uploads. Replies are decoded strictly, and service addresses are built with
 * libcurl's URL parser.
 */
#include "Managers/Feedback/FeedbackClient.hpp"

#include <curl/curl.h>

#include <initializer_list>
#include <memory>
#include <utility>

#include "Managers/Feedback/FeedbackError.hpp"
#include "Managers/Network/CurlHttpPost.hpp"
#include "QuorlMCP/Http/HTTPRequestError.hpp"
#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"
#include "Support/UrlText.hpp"

namespace varno {
namespace {

// The service's reply to a ticket request; every key is optional.
struct FeedbackReplyBody {
  std::optional<bool> ok;
  std::optional<std::string> ticketId;
  std::optional<std::string> error;
};

// Nothing unless the body is one JSON object whose known keys, when present and not null,
// have their types.
std::optional<FeedbackReplyBody> decodeFeedbackReply(std::string_view body) {
  AnyCodable json;
  try {
    json = parseJson(body);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // Valid JSON such as a list or a bare number is refused here, before any key lookup.
  if (!json.is_object()) return std::nullopt;
  FeedbackReplyBody reply;
  if (const auto ok = json.find("ok"); ok != json.end() && !ok->is_null()) {
    if (!ok->is_boolean()) return std::nullopt;
    reply.ok = ok->get<bool>();
  }
  using Field = std::pair<const char*, std::optional<std::string>*>;
  // Each key is paired with the address of the member it fills, so both strings follow the same
  // rule: absent or null leaves the member unset, and another type rejects the whole reply.
  for (const auto& [key, field] :
       {Field{"ticketId", &reply.ticketId}, Field{"error", &reply.error}}) {
    const auto found = json.find(key);
    if (found == json.end() || found->is_null()) continue;
    if (!found->is_string()) return std::nullopt;
    *field = found->get<std::string>();
  }
  return reply;
}

// One path segment, whatever the text holds: "/", "?", "#" and "%" are encoded, and a segment
// of dots alone is encoded too, so it cannot climb out of the path.
std::string feedbackPathSegment(std::string_view text) {
  std::string segment = urlText::percentEncode(text, "!$&'()*+,;=:@");
  // Dots pass through percent-encoding unchanged, so these two cases are written by hand: ".."
  // becomes "%2E%2E". A longer name with dots in it is left alone.
  if (segment == "." || segment == "..") {
    std::string dots;
    for (std::size_t i = 0; i < segment.size(); ++i) dots += "%2E";
    return dots;
  }
  return segment;
}

// Lets unique_ptr release the URL handle on every early return.
struct FeedbackUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// `base` with the segments appended to its path, each after one "/"; query and fragment stay.
std::optional<std::string> feedbackServiceURL(const std::string& base,
                                              std::initializer_list<std::string_view> segments) {
  std::unique_ptr<CURLU, FeedbackUrlDeleter> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  char* rawPath = nullptr;
  // Without a decoding flag the path comes back still encoded, so escapes already in the base
  // address survive the round trip.
  if (curl_url_get(url.get(), CURLUPART_PATH, &rawPath, 0) != CURLUE_OK) return std::nullopt;
  std::string path = rawPath;
  // libcurl allocated this string, so it must go back through curl_free once copied.
  curl_free(rawPath);
  for (const auto segment : segments) {
    // Adds a slash only where one is lacking: "/api" and "/api/" both become "/api/ticket".
    if (path.empty() || path.back() != '/') path += '/';
    path += feedbackPathSegment(segment);
  }
  if (curl_url_set(url.get(), CURLUPART_PATH, path.c_str(), 0) != CURLUE_OK) return std::nullopt;
  char* rawURL = nullptr;
  if (curl_url_get(url.get(), CURLUPART_URL, &rawURL, 0) != CURLUE_OK) return std::nullopt;
  std::string result = rawURL;
  curl_free(rawURL);
  return result;
}

// A known error needs both its status and its code to match. An absent code equals none of the
// strings, so it falls through to the general server error, which keeps the status and whatever
// code there was.
FeedbackError feedbackReplyError(long status, const std::optional<std::string>& code) {
  using Kind = FeedbackError::Kind;
  if (status == 400 && code == "bad_message") return FeedbackError::of(Kind::badMessage);
  if (status == 400 && code == "missing_machine_id") {
    return FeedbackError::of(Kind::missingMachineId);
  }
  if (status == 401 && code == "bad_token") return FeedbackError::of(Kind::badToken);
  if (status == 429 && code == "rate_limited") return FeedbackError::of(Kind::rateLimited);
  return FeedbackError::server(status, code);
}

}  // namespace

FeedbackClient::FeedbackClient(FeedbackConfig config)
    : FeedbackClient(std::move(config), CurlHttpPost::shared()) {}

// Keeps only the address of `http`, so that object has to outlive the client.
FeedbackClient::FeedbackClient(FeedbackConfig config, HttpPost& http)
    : config_(std::move(config)), http_(&http) {}

// The form without attachments. A missing identity or a failed ticket is thrown; an empty result
// means the service accepted the ticket but named no id.
std::optional<std::string> FeedbackClient::submit(FeedbackKind kind, std::string_view message,
                                                  const std::optional<std::string>& contact) const {
  return createTicket(kind, message, contact, identity());
}

FeedbackSubmitResult FeedbackClient::submit(
    FeedbackKind kind, std::string_view message, const std::optional<std::string>& contact,
    const std::vector<FeedbackAttachment>& attachments) const {
  // Asked for once, so the ticket and its uploads carry the same machine id and token even if the
  // provider's answer changes in between.
  const FeedbackIdentity who = identity();
  FeedbackSubmitResult result;
  result.ticketId = createTicket(kind, message, contact, who);
  // The ticket was accepted, but without its id there is no address to upload to, so all the
  // attachments count as failed.
  if (!result.ticketId) {
    result.failedAttachments = attachments;
    return result;
  }
  for (const auto& attachment : attachments) {
    // One failure does not stop the rest: if the second of three fails, the third is still tried
    // and only the second is listed.
    if (!uploadAttachment(*result.ticketId, attachment, who)) {
      result.failedAttachments.push_back(attachment);
    }
  }
  return result;
}

FeedbackIdentity FeedbackClient::identity() const {
  std::optional<FeedbackIdentity> identity;
  if (config_.identityProvider) identity = config_.identityProvider();
  // Reached both when no provider is set and when the provider has nothing to give.
  if (!identity) throw FeedbackError::of(FeedbackError::Kind::missingIdentity);
  // The move is explicit because returning a part of a local optional would otherwise copy it.
  return std::move(*identity);
}

std::optional<std::string> FeedbackClient::createTicket(FeedbackKind kind, std::string_view message,
                                                        const std::optional<std::string>& contact,
                                                        const FeedbackIdentity& identity) const {
  // The ordered type keeps the keys in the order they are added below.
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["machineId"] = identity.machineId;
  body["kind"] = std::string(rawValue(kind));
  body["message"] = std::string(trimWhitespaceAndNewlines(message));
  body["appVersion"] = config_.appVersion;
  body["osVersion"] = config_.osVersion;
  // A missing contact is sent as an explicit null, so the key is present either way; the token
  // follows the same rule.
  body["contact"] = contact ? nlohmann::ordered_json(*contact) : nlohmann::ordered_json(nullptr);
  body["token"] = identity.token ? identity.token->json() : nlohmann::ordered_json(nullptr);
  // A field people never fill in: the service takes a filled one for a robot's.
  body["website"] = "";

  HttpPostRequest request;
  const auto url = feedbackServiceURL(config_.baseURL, {"ticket"});
  if (!url) throw FeedbackError::network("The feedback service address is not a URL.");
  request.url = *url;
  request.headers = {{"Content-Type", "application/json"}};
  request.body = compactJsonOrdered(body);
  request.limits = requestLimits;

  HttpReply reply;
  try {
    reply = http_->post(request);
  } catch (const HTTPRequestError& error) {
    // Only the transport's own error type is translated; any other exception passes to the caller
    // as it is.
    throw FeedbackError::network(error.what());
  }
  // HTTP status codes start at 100, so a smaller number means no answer came back.
  if (reply.status < 100) throw FeedbackError::network("no HTTP response");

  const auto decoded = decodeFeedbackReply(reply.body);
  if (reply.status == 200) {
    // Comparing the optional with true also refuses a reply that lacks "ok", so a 200 with an
    // empty object is a decoding error, not a success.
    if (!decoded || decoded->ok != true) throw FeedbackError::of(FeedbackError::Kind::decoding);
    return decoded->ticketId;
  }
  // An error body that is not the expected JSON leaves the code absent, and the status alone
  // describes the failure.
  throw feedbackReplyError(reply.status, decoded ? decoded->error : std::nullopt);
}

// Reports failure through its result: standard exceptions, from building the request as well as
// from sending it, become false, so the loop in submit can go on.
bool FeedbackClient::uploadAttachment(const std::string& ticketId,
                                      const FeedbackAttachment& attachment,
                                      const FeedbackIdentity& identity) const {
  try {
    // The id comes from the service's reply and is encoded as one segment, so a "/" in it cannot
    // add a path level: "a/b" becomes "a%2Fb".
    const auto url = feedbackServiceURL(config_.baseURL, {"ticket", ticketId, "attachment"});
    if (!url) return false;
    HttpPostRequest request;
    request.url = *url;
    request.headers = {{"Content-Type", attachment.contentType},
                       {"X-Machine-Id", identity.machineId},
                       {"X-Attachment-Kind", std::string(rawValue(attachment.kind))}};
    if (identity.token) {
      // Has its own try so that a token failure does not reach the outer catch, which would give
      // up the whole upload.
      try {
        request.headers.push_back({"X-Token", identity.token->jsonText()});
      } catch (const std::exception&) {
        // A token that cannot be written goes unsent; the upload goes ahead without it.
      }
    }
    request.body = attachment.data;
    request.limits = requestLimits;
    // Just 200 counts as success; another 2xx status puts the attachment among the failed ones.
    // The reply's body is not looked at.
    return http_->post(request).status == 200;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace varno
