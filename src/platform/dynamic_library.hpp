#pragma once
// Libraries loaded at run time, never linked: the NDI runtime is a vendor's
// library that may or may not be installed, so the program looks for it and
// carries on without it. The loader's own error text travels with every
// failure, because it is the only thing that tells a user why a file that
// exists would not load (wrong architecture, a missing dependency).
//
//   auto lib = platform::DynamicLibrary::open("/opt/ndi/libndi.so.6");
//   if (!lib) ...lib.error().text()...
//   auto fn = lib->symbol("NDIlib_initialize");   // Result<void*>
//
// Opening the same file twice yields the same loaded copy (the system counts
// references); each handle releases its reference when it goes.

#include <filesystem>
#include <string>

#include "util/result.hpp"

namespace tarnis::platform {

class DynamicLibrary {
 public:
  // Loads `path`: a path, or a bare file name left to the system's own
  // library search. The system's critical-error dialogs are suppressed
  // during the call on Windows. The error is the loader's text.
  static util::Result<DynamicLibrary> open(const std::filesystem::path& path);

  DynamicLibrary(DynamicLibrary&& other) noexcept;
  DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;
  ~DynamicLibrary();

  // The address of the exported symbol `name`; the loader's text when the
  // library does not export it.
  util::Result<void*> symbol(const char* name) const;

 private:
  explicit DynamicLibrary(void* handle) : handle_(handle) {}
  void close();

  void* handle_ = nullptr;
};

}  // namespace tarnis::platform
