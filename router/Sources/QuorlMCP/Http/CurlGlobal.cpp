#include "QuorlMCP/Http/CurlGlobal.hpp"

#include <curl/curl.h>

#include <mutex>

namespace varno {

void ensureCurlGlobalInit() {
  static std::once_flag once;
  // Never paired with curl_global_cleanup: handles may still be going away while static
  // objects are destroyed, and the process ends right after anyway.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace varno
