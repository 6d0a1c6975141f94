// libcurl is loaded on first use instead of at program start: it pulls in some twenty shared
// libraries (TLS, Kerberos, LDAP, …) whose loading and relocation took most of the router's
// start-up, while most sessions never open an HTTP transport. The program does not link libcurl;
// these definitions of the libcurl entry points it uses forward to the library once loaded.
// When the library cannot be loaded, every entry point reports failure the way libcurl itself
// does (null handles, error codes), so callers' existing error paths take over.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <mutex>
#include <string>

#include "QuorlMCPStore/Process/McpLog.hpp"

namespace varno {
namespace {

constexpr const char* curlLibraryName = "libcurl.so.4";

void* curlLibrary() {
  static std::once_flag once;
  static void* library = nullptr;
  std::call_once(once, [] {
    library = dlopen(curlLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      const char* reason = dlerror();
      mcpLog(std::string("[HTTP] libcurl could not be loaded: ") +
             (reason != nullptr ? reason : curlLibraryName));
    }
  });
  return library;
}

template <typename Function>
Function* curlSymbol(const char* name) {
  void* library = curlLibrary();
  if (library == nullptr) {
    return nullptr;
  }
  return reinterpret_cast<Function*>(dlsym(library, name));
}

}  // namespace
}  // namespace varno

// Each entry point resolves its target once; a missing library or symbol leaves it null.
#define VARNO_CURL_TARGET(name) \
  static auto* const target = varno::curlSymbol<decltype(::name)>(#name)

extern "C" {

CURLcode curl_global_init(long flags) {
  VARNO_CURL_TARGET(curl_global_init);
  return target != nullptr ? target(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init(void) {
  VARNO_CURL_TARGET(curl_easy_init);
  return target != nullptr ? target() : nullptr;
}

void curl_easy_cleanup(CURL* handle) {
  VARNO_CURL_TARGET(curl_easy_cleanup);
  if (target != nullptr) {
    target(handle);
  }
}

// The option number tells the type of its one argument (see CURLOPTTYPE_* in curl.h).
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  VARNO_CURL_TARGET(curl_easy_setopt);
  if (target == nullptr) {
    return CURLE_FAILED_INIT;
  }
  va_list arguments;
  va_start(arguments, option);
  CURLcode result;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    result = target(handle, option, va_arg(arguments, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    result = target(handle, option, va_arg(arguments, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    result = target(handle, option, va_arg(arguments, void (*)(void)));
  } else if (option < CURLOPTTYPE_BLOB) {
    result = target(handle, option, va_arg(arguments, curl_off_t));
  } else {
    result = target(handle, option, va_arg(arguments, void*));
  }
  va_end(arguments);
  return result;
}

// Every information item is returned through one pointer.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  VARNO_CURL_TARGET(curl_easy_getinfo);
  if (target == nullptr) {
    return CURLE_FAILED_INIT;
  }
  va_list arguments;
  va_start(arguments, info);
  const CURLcode result = target(handle, info, va_arg(arguments, void*));
  va_end(arguments);
  return result;
}

const char* curl_easy_strerror(CURLcode code) {
  VARNO_CURL_TARGET(curl_easy_strerror);
  return target != nullptr ? target(code) : "libcurl is not available";
}

void curl_free(void* pointer) {
  VARNO_CURL_TARGET(curl_free);
  if (target != nullptr) {
    target(pointer);
  }
}

CURLM* curl_multi_init(void) {
  VARNO_CURL_TARGET(curl_multi_init);
  return target != nullptr ? target() : nullptr;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* handle) {
  VARNO_CURL_TARGET(curl_multi_add_handle);
  return target != nullptr ? target(multi, handle) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* handle) {
  VARNO_CURL_TARGET(curl_multi_remove_handle);
  return target != nullptr ? target(multi, handle) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_cleanup(CURLM* multi) {
  VARNO_CURL_TARGET(curl_multi_cleanup);
  return target != nullptr ? target(multi) : CURLM_INTERNAL_ERROR;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* messagesLeft) {
  VARNO_CURL_TARGET(curl_multi_info_read);
  if (target == nullptr) {
    *messagesLeft = 0;
    return nullptr;
  }
  return target(multi, messagesLeft);
}

CURLMcode curl_multi_perform(CURLM* multi, int* runningHandles) {
  VARNO_CURL_TARGET(curl_multi_perform);
  return target != nullptr ? target(multi, runningHandles) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_poll(CURLM* multi, struct curl_waitfd extraFds[], unsigned int extraCount,
                          int timeoutMs, int* ready) {
  VARNO_CURL_TARGET(curl_multi_poll);
  return target != nullptr ? target(multi, extraFds, extraCount, timeoutMs, ready)
                           : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_timeout(CURLM* multi, long* timeoutMs) {
  VARNO_CURL_TARGET(curl_multi_timeout);
  return target != nullptr ? target(multi, timeoutMs) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_wakeup(CURLM* multi) {
  VARNO_CURL_TARGET(curl_multi_wakeup);
  return target != nullptr ? target(multi) : CURLM_INTERNAL_ERROR;
}

CURLSH* curl_share_init(void) {
  VARNO_CURL_TARGET(curl_share_init);
  return target != nullptr ? target() : nullptr;
}

CURLSHcode curl_share_cleanup(CURLSH* share) {
  VARNO_CURL_TARGET(curl_share_cleanup);
  return target != nullptr ? target(share) : CURLSHE_NOT_BUILT_IN;
}

// Sharing a kind of data takes an int; the lock functions and user data take pointers.
CURLSHcode curl_share_setopt(CURLSH* share, CURLSHoption option, ...) {
  VARNO_CURL_TARGET(curl_share_setopt);
  if (target == nullptr) {
    return CURLSHE_NOT_BUILT_IN;
  }
  va_list arguments;
  va_start(arguments, option);
  CURLSHcode result;
  switch (option) {
    case CURLSHOPT_SHARE:
    case CURLSHOPT_UNSHARE:
      result = target(share, option, va_arg(arguments, int));
      break;
    case CURLSHOPT_LOCKFUNC:
    case CURLSHOPT_UNLOCKFUNC:
      result = target(share, option, va_arg(arguments, void (*)(void)));
      break;
    default:
      result = target(share, option, va_arg(arguments, void*));
      break;
  }
  va_end(arguments);
  return result;
}

struct curl_slist* curl_slist_append(struct curl_slist* list, const char* text) {
  VARNO_CURL_TARGET(curl_slist_append);
  return target != nullptr ? target(list, text) : nullptr;
}

void curl_slist_free_all(struct curl_slist* list) {
  VARNO_CURL_TARGET(curl_slist_free_all);
  if (target != nullptr) {
    target(list);
  }
}

CURLU* curl_url(void) {
  VARNO_CURL_TARGET(curl_url);
  return target != nullptr ? target() : nullptr;
}

void curl_url_cleanup(CURLU* url) {
  VARNO_CURL_TARGET(curl_url_cleanup);
  if (target != nullptr) {
    target(url);
  }
}

CURLUcode curl_url_get(CURLU* url, CURLUPart part, char** text, unsigned int flags) {
  VARNO_CURL_TARGET(curl_url_get);
  return target != nullptr ? target(url, part, text, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_set(CURLU* url, CURLUPart part, const char* text, unsigned int flags) {
  VARNO_CURL_TARGET(curl_url_set);
  return target != nullptr ? target(url, part, text, flags) : CURLUE_OUT_OF_MEMORY;
}

}  // extern "C"
