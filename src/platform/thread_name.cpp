/*
 * Keeps a thread's full name in thread-local storage and hands the system a copy, clipped where
 * the platform limits its length.
 */
#include "platform/thread_name.hpp"

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace tarnis::platform {

namespace {
// Each thread has its own copy, so no lock is needed; a reference from current_thread_name must
// not outlive its thread.
thread_local std::string t_name;

// Shortens to at most `max_bytes` without splitting a UTF-8 sequence.
std::string clip_utf8(const std::string& text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // text[end] is the first byte dropped. With 14 ASCII letters, a two-byte character and a limit
  // of 15, it is a continuation byte, so end steps back to 14.
  std::size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}
}  // namespace

void set_current_thread_name(const std::string& name) {
  t_name = name;
#if defined(_WIN32)
  int wide_len = MultiByteToWideChar(CP_UTF8, 0, name.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(wide_len > 0 ? wide_len : 1), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, name.c_str(), -1, wide.data(), wide_len);
  SetThreadDescription(GetCurrentThread(), wide.c_str());
#elif defined(__APPLE__)
  pthread_setname_np(clip_utf8(name, 63).c_str());
#else
  // Linux refuses a longer name outright instead of shortening it.
  pthread_setname_np(pthread_self(), clip_utf8(name, 15).c_str());
#endif
}

const std::string& current_thread_name() { return t_name; }

}  // namespace tarnis::platform
