/*
 * Defines the libzip functions the program calls, and each one forwards to a pointer looked up in
 * the shared library. The library is loaded by the first call to any of them or to ZipLoadError.
 * ZipApi loads the platform's library file and resolves all twenty symbols. Its ok is true only
 * when the load and every lookup succeeded, so one missing symbol disables every call. When the
 * library is unusable, each wrapper returns a failure value instead (null, -1, ZIP_ER_INTERNAL or
 * the text kNotLoaded), and the void ones do nothing.
 */
#include "update/zip_on_demand.h"

#include <zip.h>

#include <type_traits>

#include "base/shared_library.h"

namespace torivane {

namespace {

#if defined(_WIN32)
// File name passed to the loader on each platform; ZipLoadError also reports it when the loader
// gave no text.
constexpr char kZipLibrary[] = "zip.dll";
#elif defined(__APPLE__)
constexpr char kZipLibrary[] = "libzip.5.dylib";
#else
constexpr char kZipLibrary[] = "libzip.so.4";
#endif

struct ZipApi {
  SharedLibrary library{kZipLibrary};
  bool ok = false;

  // Each pointer is typed with decltype of zip.h's declarations, so it has exactly the signature
  // the wrappers below pass arguments for.
  decltype(&zip_open) open = nullptr;
  decltype(&zip_close) close = nullptr;
  decltype(&zip_discard) discard = nullptr;
  decltype(&zip_get_num_entries) get_num_entries = nullptr;
  decltype(&zip_get_name) get_name = nullptr;
  decltype(&zip_stat_init) stat_init = nullptr;
  decltype(&zip_stat_index) stat_index = nullptr;
  decltype(&zip_strerror) strerror = nullptr;
  decltype(&zip_fopen_index) fopen_index = nullptr;
  decltype(&zip_fread) fread = nullptr;
  decltype(&zip_fclose) fclose = nullptr;
  decltype(&zip_file_strerror) file_strerror = nullptr;
  decltype(&zip_error_init_with_code) error_init_with_code = nullptr;
  decltype(&zip_error_strerror) error_strerror = nullptr;
  decltype(&zip_error_fini) error_fini = nullptr;
  decltype(&zip_source_buffer) source_buffer = nullptr;
  decltype(&zip_source_free) source_free = nullptr;
  decltype(&zip_file_add) file_add = nullptr;
  decltype(&zip_file_set_dostime) file_set_dostime = nullptr;
  decltype(&zip_set_file_compression) set_file_compression = nullptr;

  ZipApi() {
    ok = library.Loaded();
    auto get = [&](auto& fn, const char* name) {
      // The address must come from the loaded library, because &zip_open here would name this
      // file's own wrapper and the call would recurse. decltype(fn) is a reference to the member,
      // hence remove_reference to get the pointer type.
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(library.Symbol(name));
      // Every lookup still runs, but ok stays false once the load or any earlier lookup has
      // failed.
      ok = ok && fn != nullptr;
    };
    get(open, "zip_open");
    get(close, "zip_close");
    get(discard, "zip_discard");
    get(get_num_entries, "zip_get_num_entries");
    get(get_name, "zip_get_name");
    get(stat_init, "zip_stat_init");
    get(stat_index, "zip_stat_index");
    get(strerror, "zip_strerror");
    get(fopen_index, "zip_fopen_index");
    get(fread, "zip_fread");
    get(fclose, "zip_fclose");
    get(file_strerror, "zip_file_strerror");
    get(error_init_with_code, "zip_error_init_with_code");
    get(error_strerror, "zip_error_strerror");
    get(error_fini, "zip_error_fini");
    get(source_buffer, "zip_source_buffer");
    get(source_free, "zip_source_free");
    get(file_add, "zip_file_add");
    get(file_set_dostime, "zip_file_set_dostime");
    get(set_file_compression, "zip_set_file_compression");
  }
};

// Loaded by the first call, from whichever thread.
ZipApi& Api() {
  // A function-local static is constructed once, and concurrent first calls wait for that
  // construction, so the constructor loads the library at most once.
  static ZipApi api;
  return api;
}

// The library, or nullptr when it could not be loaded: every call then fails as libzip's own
// calls fail (no archive, an error code).
ZipApi* Loaded() {
  ZipApi& api = Api();
  return api.ok ? &api : nullptr;
}

constexpr char kNotLoaded[] = "libzip not loaded";

}  // namespace

std::string ZipLoadError() {
  // Reads Api() directly, since the loader's text is wanted exactly when Loaded() would give
  // nullptr; this call loads the library if no call has yet.
  const ZipApi& api = Api();
  if (api.ok) return {};
  // Falls back to the file name so that a failure never yields an empty text, which callers would
  // read as success.
  return api.library.Error().empty() ? std::string(kZipLibrary) : api.library.Error();
}

}  // namespace torivane

using torivane::kNotLoaded;
using torivane::Loaded;

extern "C" {

zip_t* zip_open(const char* path, int flags, int* errorp) {
  auto* api = Loaded();
  if (api) return api->open(path, flags, errorp);
  // errorp is optional as in libzip; when given, it gets ZIP_ER_INTERNAL so that callers that
  // check the code see a failure.
  if (errorp) *errorp = ZIP_ER_INTERNAL;
  return nullptr;
}

int zip_close(zip_t* za) {
  auto* api = Loaded();
  return api ? api->close(za) : -1;
}

void zip_discard(zip_t* za) {
  if (auto* api = Loaded()) api->discard(za);
}

zip_int64_t zip_get_num_entries(zip_t* za, zip_flags_t flags) {
  auto* api = Loaded();
  return api ? api->get_num_entries(za, flags) : -1;
}

const char* zip_get_name(zip_t* za, zip_uint64_t index, zip_flags_t flags) {
  auto* api = Loaded();
  return api ? api->get_name(za, index, flags) : nullptr;
}

void zip_stat_init(zip_stat_t* st) {
  if (auto* api = Loaded()) api->stat_init(st);
}

int zip_stat_index(zip_t* za, zip_uint64_t index, zip_flags_t flags, zip_stat_t* st) {
  auto* api = Loaded();
  return api ? api->stat_index(za, index, flags, st) : -1;
}

const char* zip_strerror(zip_t* za) {
  auto* api = Loaded();
  // Returns a static text, so callers that print the result without checking for null still work.
  return api ? api->strerror(za) : kNotLoaded;
}

zip_file_t* zip_fopen_index(zip_t* za, zip_uint64_t index, zip_flags_t flags) {
  auto* api = Loaded();
  return api ? api->fopen_index(za, index, flags) : nullptr;
}

zip_int64_t zip_fread(zip_file_t* zf, void* buf, zip_uint64_t nbytes) {
  auto* api = Loaded();
  return api ? api->fread(zf, buf, nbytes) : -1;
}

int zip_fclose(zip_file_t* zf) {
  auto* api = Loaded();
  // zip_fclose reports failure as a libzip error code rather than -1, so the fallback is a code
  // too.
  return api ? api->fclose(zf) : ZIP_ER_INTERNAL;
}

const char* zip_file_strerror(zip_file_t* zf) {
  auto* api = Loaded();
  return api ? api->file_strerror(zf) : kNotLoaded;
}

void zip_error_init_with_code(zip_error_t* error, int code) {
  if (auto* api = Loaded()) api->error_init_with_code(error, code);
}

const char* zip_error_strerror(zip_error_t* error) {
  auto* api = Loaded();
  return api ? api->error_strerror(error) : kNotLoaded;
}

void zip_error_fini(zip_error_t* error) {
  if (auto* api = Loaded()) api->error_fini(error);
}

zip_source_t* zip_source_buffer(zip_t* za, const void* data, zip_uint64_t len, int freep) {
  auto* api = Loaded();
  return api ? api->source_buffer(za, data, len, freep) : nullptr;
}

void zip_source_free(zip_source_t* src) {
  if (auto* api = Loaded()) api->source_free(src);
}

zip_int64_t zip_file_add(zip_t* za, const char* name, zip_source_t* src, zip_flags_t flags) {
  auto* api = Loaded();
  return api ? api->file_add(za, name, src, flags) : -1;
}

int zip_file_set_dostime(zip_t* za, zip_uint64_t index, zip_uint16_t dtime, zip_uint16_t ddate,
                         zip_flags_t flags) {
  auto* api = Loaded();
  return api ? api->file_set_dostime(za, index, dtime, ddate, flags) : -1;
}

int zip_set_file_compression(zip_t* za, zip_uint64_t index, zip_int32_t method,
                             zip_uint32_t flags) {
  auto* api = Loaded();
  return api ? api->set_file_compression(za, index, method, flags) : -1;
}

}  // extern "C"
