#include "update/curl_on_demand.h"

// The definitions below take the place of libcurl's own functions, so the compile-time type
// checks that curl.h otherwise adds to curl_easy_setopt and friends (as macros) are left out.
#define CURL_DISABLE_TYPECHECK 1
#include <curl/curl.h>

#include <cstdarg>
#include <type_traits>

#include "base/shared_library.h"

namespace torivane {

namespace {

#if defined(_WIN32)
constexpr char kCurlLibrary[] = "libcurl.dll";
#elif defined(__APPLE__)
constexpr char kCurlLibrary[] = "libcurl.4.dylib";
#else
constexpr char kCurlLibrary[] = "libcurl.so.4";
#endif

// A function pointer of any type, as the options of type CURLOPTTYPE_FUNCTIONPOINT pass them.
using AnyFunction = void (*)();

struct CurlApi {
  SharedLibrary library{kCurlLibrary};
  bool ok = false;

  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_perform) easy_perform = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  decltype(&curl_multi_init) multi_init = nullptr;
  decltype(&curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&curl_multi_perform) multi_perform = nullptr;
  decltype(&curl_multi_poll) multi_poll = nullptr;
  decltype(&curl_multi_cleanup) multi_cleanup = nullptr;
  decltype(&curl_multi_info_read) multi_info_read = nullptr;
  decltype(&curl_multi_strerror) multi_strerror = nullptr;
  decltype(&curl_multi_setopt) multi_setopt = nullptr;
  decltype(&curl_share_init) share_init = nullptr;
  decltype(&curl_share_setopt) share_setopt = nullptr;
  decltype(&curl_share_cleanup) share_cleanup = nullptr;
  decltype(&curl_slist_append) slist_append = nullptr;
  decltype(&curl_slist_free_all) slist_free_all = nullptr;

  CurlApi() {
    ok = library.Loaded();
    auto get = [&](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(library.Symbol(name));
      ok = ok && fn != nullptr;
    };
    get(global_init, "curl_global_init");
    get(easy_init, "curl_easy_init");
    get(easy_setopt, "curl_easy_setopt");
    get(easy_perform, "curl_easy_perform");
    get(easy_cleanup, "curl_easy_cleanup");
    get(easy_getinfo, "curl_easy_getinfo");
    get(easy_strerror, "curl_easy_strerror");
    get(multi_init, "curl_multi_init");
    get(multi_add_handle, "curl_multi_add_handle");
    get(multi_remove_handle, "curl_multi_remove_handle");
    get(multi_perform, "curl_multi_perform");
    get(multi_poll, "curl_multi_poll");
    get(multi_cleanup, "curl_multi_cleanup");
    get(multi_info_read, "curl_multi_info_read");
    get(multi_strerror, "curl_multi_strerror");
    get(multi_setopt, "curl_multi_setopt");
    get(share_init, "curl_share_init");
    get(share_setopt, "curl_share_setopt");
    get(share_cleanup, "curl_share_cleanup");
    get(slist_append, "curl_slist_append");
    get(slist_free_all, "curl_slist_free_all");
  }
};

// Loaded by the first call, from whichever thread.
CurlApi& Api() {
  static CurlApi api;
  return api;
}

// The library, or nullptr when it could not be loaded: every call then fails as libcurl's
// own calls fail (an error code, or no handle), and curl_global_init fails first.
CurlApi* Loaded() {
  CurlApi& api = Api();
  return api.ok ? &api : nullptr;
}

}  // namespace

std::string CurlLoadError() {
  const CurlApi& api = Api();
  if (api.ok) return {};
  return api.library.Error().empty() ? std::string(kCurlLibrary) : api.library.Error();
}

}  // namespace torivane

using torivane::AnyFunction;
using torivane::Loaded;

// Options carry one argument after the option, of the type the option's number gives
// (CURLOPTTYPE_*): a long, an object pointer, a function pointer, a curl_off_t or a blob
// pointer; it is passed on as that type.
template <typename Call, typename Handle, typename Option>
auto ForwardOption(Call call, Handle handle, Option option, va_list ap) {
  const long kind = static_cast<long>(option) / 10000 * 10000;
  if (kind == CURLOPTTYPE_LONG) return call(handle, option, va_arg(ap, long));
  if (kind == CURLOPTTYPE_FUNCTIONPOINT) return call(handle, option, va_arg(ap, AnyFunction));
  if (kind == CURLOPTTYPE_OFF_T) return call(handle, option, va_arg(ap, curl_off_t));
  return call(handle, option, va_arg(ap, void*));
}

// The varargs functions keep libcurl's own declarations, an enum before the "...", as
// libcurl itself defines them; clang warns on va_start after an enum parameter.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wvarargs"
#endif

extern "C" {

CURLcode curl_global_init(long flags) {
  auto* api = Loaded();
  return api ? api->global_init(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
  auto* api = Loaded();
  return api ? api->easy_init() : nullptr;
}

CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
  auto* api = Loaded();
  if (!api) return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, option);
  const CURLcode rc = ForwardOption(api->easy_setopt, curl, option, ap);
  va_end(ap);
  return rc;
}

CURLcode curl_easy_perform(CURL* curl) {
  auto* api = Loaded();
  return api ? api->easy_perform(curl) : CURLE_FAILED_INIT;
}

void curl_easy_cleanup(CURL* curl) {
  if (auto* api = Loaded()) api->easy_cleanup(curl);
}

CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
  auto* api = Loaded();
  if (!api) return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, info);
  void* out = va_arg(ap, void*);  // every CURLINFO_* takes a pointer to its answer
  va_end(ap);
  return api->easy_getinfo(curl, info, out);
}

const char* curl_easy_strerror(CURLcode code) {
  auto* api = Loaded();
  return api ? api->easy_strerror(code) : "libcurl not loaded";
}

CURLM* curl_multi_init() {
  auto* api = Loaded();
  return api ? api->multi_init() : nullptr;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* curl) {
  auto* api = Loaded();
  return api ? api->multi_add_handle(multi, curl) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* curl) {
  auto* api = Loaded();
  return api ? api->multi_remove_handle(multi, curl) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
  auto* api = Loaded();
  return api ? api->multi_perform(multi, running) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_poll(CURLM* multi, struct curl_waitfd extra[], unsigned int extraCount,
                          int timeoutMs, int* ret) {
  auto* api = Loaded();
  return api ? api->multi_poll(multi, extra, extraCount, timeoutMs, ret) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_cleanup(CURLM* multi) {
  auto* api = Loaded();
  return api ? api->multi_cleanup(multi) : CURLM_INTERNAL_ERROR;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* queued) {
  auto* api = Loaded();
  return api ? api->multi_info_read(multi, queued) : nullptr;
}

const char* curl_multi_strerror(CURLMcode code) {
  auto* api = Loaded();
  return api ? api->multi_strerror(code) : "libcurl not loaded";
}

CURLMcode curl_multi_setopt(CURLM* multi, CURLMoption option, ...) {
  auto* api = Loaded();
  if (!api) return CURLM_INTERNAL_ERROR;
  va_list ap;
  va_start(ap, option);
  const CURLMcode rc = ForwardOption(api->multi_setopt, multi, option, ap);
  va_end(ap);
  return rc;
}

CURLSH* curl_share_init() {
  auto* api = Loaded();
  return api ? api->share_init() : nullptr;
}

CURLSHcode curl_share_setopt(CURLSH* share, CURLSHoption option, ...) {
  auto* api = Loaded();
  if (!api) return CURLSHE_NOT_BUILT_IN;
  va_list ap;
  va_start(ap, option);
  CURLSHcode rc;
  switch (option) {
    case CURLSHOPT_SHARE:
    case CURLSHOPT_UNSHARE:
      rc = api->share_setopt(share, option, va_arg(ap, int));  // a curl_lock_data
      break;
    case CURLSHOPT_LOCKFUNC:
    case CURLSHOPT_UNLOCKFUNC:
      rc = api->share_setopt(share, option, va_arg(ap, AnyFunction));
      break;
    default:
      rc = api->share_setopt(share, option, va_arg(ap, void*));
      break;
  }
  va_end(ap);
  return rc;
}

CURLSHcode curl_share_cleanup(CURLSH* share) {
  auto* api = Loaded();
  return api ? api->share_cleanup(share) : CURLSHE_INVALID;
}

struct curl_slist* curl_slist_append(struct curl_slist* list, const char* text) {
  auto* api = Loaded();
  return api ? api->slist_append(list, text) : nullptr;
}

void curl_slist_free_all(struct curl_slist* list) {
  if (auto* api = Loaded()) api->slist_free_all(list);
}

}  // extern "C"
