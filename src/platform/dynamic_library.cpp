/*
 * Loads shared libraries at run time and looks up their symbols, over LoadLibraryW on Windows and
 * dlopen elsewhere. open hands the system handle to a DynamicLibrary, which owns that one
 * reference, passes it on by move and releases it when destroyed. Both loaders keep their error as
 * state that later calls can replace, so the text is fetched right after the failing call and
 * returned inside the Result.
 */
#include "platform/dynamic_library.hpp"

#include <utility>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace tarnis::platform {

namespace {

#if defined(_WIN32)
// The system's message for the calling thread's last error, in UTF-8.
std::string last_error_text() {
  // Read first, because the calls below may set an error of their own.
  const DWORD code = GetLastError();
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through the pointer
  // argument, hence the cast. IGNORE_INSERTS leaves placeholders such as %1 alone, as no arguments
  // are supplied.
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (n > 0 && buffer != nullptr) {
    // The first call only measures, the second fills. The explicit length keeps a NUL out of the
    // count.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    text.resize(static_cast<std::size_t>(bytes));
    WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), text.data(), bytes, nullptr, nullptr);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  }
  if (buffer != nullptr) LocalFree(buffer);
  // Codes without a system message still give something to report, such as "error 126".
  if (text.empty()) text = "error " + std::to_string(code);
  return text;
}
#else
// dlerror's text, which also clears it for the next call.
std::string last_error_text() {
  const char* text = dlerror();
  // Returned as a string because the loader may reuse its buffer on the next call.
  return text != nullptr ? text : "unknown loader error";
}
#endif

}  // namespace

util::Result<DynamicLibrary> DynamicLibrary::open(const std::filesystem::path& path) {
#if defined(_WIN32)
  // A library that needs a missing DLL would otherwise stop the program
  // with a dialog box.
  const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS);
  HMODULE handle = LoadLibraryW(path.c_str());
  // Taken before the error mode is restored, while the last error still belongs to the load.
  std::string error = handle == nullptr ? last_error_text() : std::string();
  SetErrorMode(previous);
  if (handle == nullptr) return util::Error(std::move(error));
  return DynamicLibrary(static_cast<void*>(handle));
#else
  dlerror();
  // RTLD_NOW makes unresolved functions fail here instead of at their first call. RTLD_LOCAL keeps
  // the library's symbols from serving libraries loaded later.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return util::Error(last_error_text());
  return DynamicLibrary(handle);
#endif
}

// The source is left with null, so its destructor releases nothing.
DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
  // Without this test a self-move would unload the library it is meant to keep.
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

DynamicLibrary::~DynamicLibrary() { close(); }

void DynamicLibrary::close() {
  if (handle_ == nullptr) return;
#if defined(_WIN32)
  FreeLibrary(static_cast<HMODULE>(handle_));
#else
  dlclose(handle_);
#endif
  handle_ = nullptr;
}

// An address is good only while the library stays loaded, so the object must outlive every use of
// it.
util::Result<void*> DynamicLibrary::symbol(const char* name) const {
#if defined(_WIN32)
  FARPROC address = GetProcAddress(static_cast<HMODULE>(handle_), name);
  if (address == nullptr) return util::Error(last_error_text());
  return reinterpret_cast<void*>(address);
#else
  // A symbol may legitimately be null, so the error is told by dlerror.
  dlerror();
  void* address = dlsym(handle_, name);
  if (const char* error = dlerror()) return util::Error(error);
  // Null without a loader error is refused as well, so a successful result is never null.
  if (address == nullptr) return util::Error(std::string(name) + ": null symbol");
  return address;
#endif
}

}  // namespace tarnis::platform
