/*
 * Lets libcurl handles on different threads share cookies: libcurl calls lock and unlock around
 * its use of shared data, and each kind of data has its own mutex.
 */
#include "QuorlMCP/Http/CurlShare.hpp"

#include <stdexcept>

#include "QuorlMCP/Http/CurlGlobal.hpp"

namespace varno {

CurlShare::CurlShare() {
  ensureCurlGlobalInit();
  share_ = curl_share_init();
  if (!share_) throw std::runtime_error("libcurl could not create a share handle");
  curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &CurlShare::lock);
  curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CurlShare::unlock);
  curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
}

// Easy handles must let go of the share first; HTTPExchange ensures it by holding a shared_ptr
// until its own handle is cleaned up.
CurlShare::~CurlShare() { curl_share_cleanup(share_); }

void CurlShare::lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
  static_cast<CurlShare*>(self)->mutexes_.at(data).lock();
}

void CurlShare::unlock(CURL*, curl_lock_data data, void* self) {
  static_cast<CurlShare*>(self)->mutexes_.at(data).unlock();
}

}  // namespace varno
