// Libraries loaded when first needed rather than at the program's start: a command that never
// uses one does not pay for loading it (libcurl alone costs several milliseconds of every
// start).
#pragma once

#include <string>

namespace torivane {

class SharedLibrary {
 public:
  // Loads the library `name` (a file name the system's loader finds, e.g. "libcurl.so.4").
  // On failure the library is not loaded and Error() says why.
  explicit SharedLibrary(const char* name);
  ~SharedLibrary();
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  bool Loaded() const { return handle_ != nullptr; }
  // The loader's text when loading failed (or a symbol was missing), else empty.
  const std::string& Error() const { return error_; }
  // The address of `symbol`, or nullptr (Error() then names it).
  void* Symbol(const char* symbol);

 private:
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace torivane
