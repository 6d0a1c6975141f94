/*
 * Turns a libcurl result code, an HTTP status or a limit the caller found passed into one English
 * sentence about the host involved. Callers pass the host, which hostOf can take from a url, and
 * an empty one is worded as "the server" by the two helpers below. The functions keep no state and
 * only build strings, so they can be called in any order.
 */
#include "QuorlMCP/Http/NetworkFailureText.hpp"

#include "QuorlMCP/Http/EndpointURL.hpp"

namespace varno {
namespace {

// A request without a host still reads as a sentence.
std::string named(std::string_view host) {
  return host.empty() ? std::string("the server") : std::string(host);
}

// The same, at the start of a sentence.
std::string namedFirst(std::string_view host) {
  // Only the fallback gets a capital; a host name keeps its spelling even at the start of a
  // sentence.
  return host.empty() ? std::string("The server") : std::string(host);
}

}  // namespace

std::string NetworkFailureText::hostOf(const std::string& url) {
  // A url that yields no host gives an empty string, which the other functions accept.
  return urlHost(url).value_or(std::string());
}

std::string NetworkFailureText::forTransfer(CURLcode result, std::string_view host) {
  switch (result) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return "Couldn't find the server " + named(host) +
             "; check the address and your internet connection.";
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "Couldn't reach " + named(host) + " because the proxy server could not be found.";
    case CURLE_COULDNT_CONNECT:
      return "Couldn't connect to " + named(host) + ".";
    // Shares its wording with forTimeout, so a limit reads the same whether libcurl or the caller
    // noticed it.
    case CURLE_OPERATION_TIMEDOUT:
      return forTimeout(host);
    case CURLE_FILESIZE_EXCEEDED:
      return forTooLarge(host);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_USE_SSL_FAILED:
      return "Couldn't make a secure connection to " + named(host) + ".";
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return "The connection to " + named(host) + " was lost before it answered.";
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
      return namedFirst(host) + " sent a reply that could not be read.";
    case CURLE_TOO_MANY_REDIRECTS:
      return namedFirst(host) + " redirected the request too many times.";
    // Takes every code not listed above, CURLE_OK among them, so call this only for a transfer
    // that failed.
    default:
      return "Couldn't reach " + named(host) + ".";
  }
}

std::string NetworkFailureText::forTimeout(std::string_view host) {
  return namedFirst(host) + " didn't answer in time.";
}

std::string NetworkFailureText::forTooLarge(std::string_view host) {
  return "The reply from " + named(host) + " is larger than the application accepts.";
}

std::string NetworkFailureText::forUnusableProxy(std::string_view variable, std::string_view host) {
  return "Couldn't reach " + named(host) + " because the proxy set in " + std::string(variable) +
         " cannot be used; nothing was sent.";
}

std::string NetworkFailureText::forStatus(long status, std::string_view host) {
  // Brings its own leading space and full stop, so the texts before it end without either: 503
  // from example.org gives "example.org had a problem answering (HTTP 503)."
  const std::string code = " (HTTP " + std::to_string(status) + ").";
  if (status == 401 || status == 403) return namedFirst(host) + " refused the request" + code;
  if (status == 404 || status == 410)
    return namedFirst(host) + " has nothing at this address" + code;
  if (status == 429) return namedFirst(host) + " is busy; try again later" + code;
  if (status >= 500 && status <= 599) return namedFirst(host) + " had a problem answering" + code;
  // What is left, such as 400 or an unfollowed 302; a 2xx status would also be called an error
  // here.
  return namedFirst(host) + " answered with an error" + code;
}

}  // namespace varno
