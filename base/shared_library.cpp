#include "base/shared_library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace torivane {

SharedLibrary::SharedLibrary(const char* name) {
#if defined(_WIN32)
  handle_ = reinterpret_cast<void*>(LoadLibraryA(name));
  if (!handle_) error_ = std::string(name) + ": error " + std::to_string(GetLastError());
#else
  handle_ = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* text = dlerror();
    error_ = text ? text : name;
  }
#endif
}

SharedLibrary::~SharedLibrary() {
  // Kept loaded: its functions may still run in threads of the library itself (a keyring's
  // bus thread), and the system unloads everything at exit anyway.
}

void* SharedLibrary::Symbol(const char* symbol) {
  if (!handle_) return nullptr;
#if defined(_WIN32)
  void* address = reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), symbol));
#else
  void* address = dlsym(handle_, symbol);
#endif
  if (!address && error_.empty()) error_ = std::string("symbol not found: ") + symbol;
  return address;
}

}  // namespace torivane
