#pragma once

#include <curl/curl.h>

#include <array>
#include <mutex>

namespace varno {

// State that several libcurl handles of one session share: the cookies the server set, kept
// in memory only (never read from or written to a file). Safe to use from several threads.
class CurlShare {
 public:
  CurlShare();
  ~CurlShare();
  CurlShare(const CurlShare&) = delete;
  CurlShare& operator=(const CurlShare&) = delete;

  CURLSH* get() const { return share_; }

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
  static void unlock(CURL*, curl_lock_data data, void* self);

  CURLSH* share_ = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes_;
};

}  // namespace varno
