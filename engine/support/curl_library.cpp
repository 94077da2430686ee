#include "engine/support/curl_library.h"

#include <cstdarg>
#include <mutex>
#include <string>

#include "engine/platform/log.h"
#include "engine/platform/shared_library.h"

// The definitions below stay inside the executable (see the header). The
// type-checking macros would stand in for the functions defined here.
#pragma GCC visibility push(hidden)
#define CURL_DISABLE_TYPECHECK 1
#include <curl/curl.h>

namespace {

// The soname of libcurl's ABI, unchanged since 2006.
constexpr const char* kCurlLibrary = "libcurl.so.4";

struct Import {
  const char* name;
  void** address;
};

void* g_curl_global_init = nullptr;
void* g_curl_global_cleanup = nullptr;
void* g_curl_easy_init = nullptr;
void* g_curl_easy_cleanup = nullptr;
void* g_curl_easy_setopt = nullptr;
void* g_curl_easy_getinfo = nullptr;
void* g_curl_easy_perform = nullptr;
void* g_curl_easy_strerror = nullptr;
void* g_curl_easy_escape = nullptr;
void* g_curl_free = nullptr;
void* g_curl_slist_append = nullptr;
void* g_curl_slist_free_all = nullptr;

const Import kImports[] = {
    {"curl_global_init", &g_curl_global_init},   {"curl_global_cleanup", &g_curl_global_cleanup},
    {"curl_easy_init", &g_curl_easy_init},       {"curl_easy_cleanup", &g_curl_easy_cleanup},
    {"curl_easy_setopt", &g_curl_easy_setopt},   {"curl_easy_getinfo", &g_curl_easy_getinfo},
    {"curl_easy_perform", &g_curl_easy_perform}, {"curl_easy_strerror", &g_curl_easy_strerror},
    {"curl_easy_escape", &g_curl_easy_escape},   {"curl_free", &g_curl_free},
    {"curl_slist_append", &g_curl_slist_append}, {"curl_slist_free_all", &g_curl_slist_free_all},
};

bool g_loaded = false;

void LoadOnce() {
  // Stays open until the process ends, as a linked library would.
  void* library = POpenSharedLibrary(kCurlLibrary);
  if (library == nullptr) {
    PLOG_ERROR("Cannot open %s: %s.", kCurlLibrary, PSharedLibraryError().c_str());
    return;
  }
  for (const Import& import : kImports) {
    *import.address = PGetSharedLibrarySymbol(library, import.name);
    if (*import.address == nullptr) {
      PLOG_ERROR("%s has no %s.", kCurlLibrary, import.name);
      return;
    }
  }
  g_loaded = true;
}

// A call before the library is open opens it; without it nothing can go on.
template <typename Function>
Function Imported(void* const& address) {
  if (address == nullptr) PCHECK(LoadCurlLibrary());
  return reinterpret_cast<Function>(address);
}

}  // namespace

bool LoadCurlLibrary() {
  static std::once_flag once;
  std::call_once(once, LoadOnce);
  return g_loaded;
}

extern "C" {

CURLcode curl_global_init(long flags) {
  return Imported<decltype(&curl_global_init)>(g_curl_global_init)(flags);
}
void curl_global_cleanup(void) {
  Imported<decltype(&curl_global_cleanup)>(g_curl_global_cleanup)();
}
CURL* curl_easy_init(void) { return Imported<decltype(&curl_easy_init)>(g_curl_easy_init)(); }
void curl_easy_cleanup(CURL* curl) {
  Imported<decltype(&curl_easy_cleanup)>(g_curl_easy_cleanup)(curl);
}
CURLcode curl_easy_perform(CURL* curl) {
  return Imported<decltype(&curl_easy_perform)>(g_curl_easy_perform)(curl);
}
const char* curl_easy_strerror(CURLcode code) {
  return Imported<decltype(&curl_easy_strerror)>(g_curl_easy_strerror)(code);
}
char* curl_easy_escape(CURL* curl, const char* string, int length) {
  return Imported<decltype(&curl_easy_escape)>(g_curl_easy_escape)(curl, string, length);
}
void curl_free(void* p) { Imported<decltype(&curl_free)>(g_curl_free)(p); }
struct curl_slist* curl_slist_append(struct curl_slist* list, const char* string) {
  return Imported<decltype(&curl_slist_append)>(g_curl_slist_append)(list, string);
}
void curl_slist_free_all(struct curl_slist* list) {
  Imported<decltype(&curl_slist_free_all)>(g_curl_slist_free_all)(list);
}

// libcurl's own definitions start their argument lists after an enum too;
// Clang warns that an enum is promoted, which changes nothing here.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"
#endif

// The option's number tells the type of its one argument.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
  const auto set = Imported<decltype(&curl_easy_setopt)>(g_curl_easy_setopt);
  va_list arguments;
  va_start(arguments, option);
  CURLcode result;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    result = set(curl, option, va_arg(arguments, long));
  } else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB) {
    result = set(curl, option, va_arg(arguments, curl_off_t));
  } else {
    // Objects, functions and blobs all travel as one pointer.
    result = set(curl, option, va_arg(arguments, void*));
  }
  va_end(arguments);
  return result;
}

// Every item is answered through one pointer.
CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
  const auto get = Imported<decltype(&curl_easy_getinfo)>(g_curl_easy_getinfo);
  va_list arguments;
  va_start(arguments, info);
  void* answer = va_arg(arguments, void*);
  va_end(arguments);
  return get(curl, info, answer);
}

#if defined(__clang__)
#pragma clang diagnostic pop
#endif

}  // extern "C"

#pragma GCC visibility pop
