/*
 * Runs a POST as a transfer on the requester's own loop while the calling thread blocks. post()
 * checks the address, builds a Transfer that copies the request and turns its headers into a
 * libcurl list, adds it to the loop and waits for the reply or failure. A bad header throws while
 * the Transfer is being built, so nothing has reached the loop by then.
 */
#include "Managers/Network/CurlHttpPost.hpp"

#include <memory>
#include <string_view>

#include "Managers/Network/CurlHttpGet.hpp"
#include "Managers/Network/CurlReplyTransfer.hpp"
#include "QuorlMCP/Http/EndpointURL.hpp"
#include "QuorlMCP/Http/HTTPRequestError.hpp"

namespace varno {
namespace {

// A name or value that could end the header line early or start another.
bool postHeaderBreaksLine(std::string_view text) {
  // The length 3 is given because a view made from the bare literal would end at the NUL and never
  // search for it.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool isPostHeaderName(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    // Refuses the space and control characters; where char is signed, bytes from 0x80 up are
    // negative and refused too.
    if (c <= ' ' || c == ':' || c == 0x7f) return false;
  }
  return true;
}

using PostHeaderList = std::unique_ptr<curl_slist, void (*)(curl_slist*)>;

PostHeaderList postHeaderList(const std::vector<HttpHeader>& headers) {
  PostHeaderList list(nullptr, &curl_slist_free_all);
  const auto append = [&list](const std::string& line) {
    // A failed append returns null and leaves the old list intact, still owned by `list`. On
    // success the old nodes belong to `longer`, so ownership is released before reset(), which
    // would otherwise free them.
    curl_slist* longer = curl_slist_append(list.get(), line.c_str());
    if (!longer) throw HTTPRequestError(HTTPRequestError::Kind::failed, "Out of memory");
    list.release();
    list.reset(longer);
  };
  for (const auto& header : headers) {
    if (!isPostHeaderName(header.name) || postHeaderBreaksLine(header.value)) {
      throw HTTPRequestError(HTTPRequestError::Kind::failed,
                             "A request header holds a line break or an invalid name.");
    }
    // "Name:" alone would tell libcurl to leave the header out; "Name;" sends it empty.
    append(header.value.empty() ? header.name + ";" : header.name + ": " + header.value);
  }
  // libcurl would otherwise hold back a large body until the server says "100 Continue".
  append("Expect:");
  return list;
}

}  // namespace

class CurlHttpPost::Transfer final : public CurlReplyTransfer {
 public:
  Transfer(const HttpPostRequest& request, const std::string& userAgent)
      : CurlReplyTransfer(request.limits),
        url_(request.url),
        userAgent_(userAgent),
        body_(request.body),
        headers_(postHeaderList(request.headers)) {
    CURL* handle = this->handle();
    curl_easy_setopt(handle, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    // libcurl keeps this pointer instead of copying the bytes, so it must point into body_, not
    // the caller's request. The explicit size lets a body contain NUL bytes.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body_.data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers_.get());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, userAgent_.c_str());
    // Progress callbacks are off by default; without this onProgress would never run.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this);
  }

 private:
  // Any byte sent or received, the head included, pushes the limit without data back.
  static int onProgress(void* self, curl_off_t, curl_off_t downloaded, curl_off_t,
                        curl_off_t uploaded) {
    auto& transfer = *static_cast<Transfer*>(self);
    // libcurl also calls this while nothing moves, so only a changed counter counts: 4096 bytes
    // uploaded, then 4096 again, leaves the deadline alone.
    if (downloaded != transfer.downloaded_ || uploaded != transfer.uploaded_) {
      transfer.downloaded_ = downloaded;
      transfer.uploaded_ = uploaded;
      transfer.noteActivity();
    }
    return 0;
  }

  const std::string url_;
  const std::string userAgent_;
  const std::string body_;
  const PostHeaderList headers_;
  // Loop thread only.
  curl_off_t downloaded_ = 0;
  curl_off_t uploaded_ = 0;
};

CurlHttpPost::CurlHttpPost(std::string userAgent) : userAgent_(std::move(userAgent)) {}

CurlHttpPost::~CurlHttpPost() { loop_.stop(); }

CurlHttpPost& CurlHttpPost::shared() {
  static CurlHttpPost requester;
  return requester;
}

std::string CurlHttpPost::defaultUserAgent() { return CurlHttpGet::defaultUserAgent(); }

HttpReply CurlHttpPost::post(const HttpPostRequest& request) {
  if (!isHTTPURL(request.url)) {
    throw HTTPRequestError(HTTPRequestError::Kind::failed,
                           "Only http and https addresses can be requested: " + request.url);
  }
  auto transfer = std::make_shared<Transfer>(request, userAgent_);
  loop_.add(transfer);
  return transfer->wait();
}

}  // namespace varno
