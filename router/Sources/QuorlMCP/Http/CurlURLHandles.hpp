#pragma once

#include <curl/curl.h>

#include <memory>

namespace varno {

// Owners of what libcurl's URL interface hands out: a parsed url, and a text it allocated.
struct CurlURLDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlTextDeleter {
  void operator()(char* text) const { curl_free(text); }
};

using CurlURLHandle = std::unique_ptr<CURLU, CurlURLDeleter>;
using CurlText = std::unique_ptr<char, CurlTextDeleter>;

}  // namespace varno
