#include "platform/thread_priority.hpp"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace tarnis::platform {

namespace {
#if !defined(_WIN32)
// Nice values are per thread on Linux when set by thread id.
constexpr int kBackgroundNice = 10;

id_t current_tid() { return static_cast<id_t>(::syscall(SYS_gettid)); }

// The thread's nice value; none when it cannot be read.
bool thread_nice(int& nice) {
  errno = 0;
  const int value = ::getpriority(PRIO_PROCESS, current_tid());
  if (value == -1 && errno != 0) return false;
  nice = value;
  return true;
}
#endif
}  // namespace

bool lower_current_thread_priority() {
#if defined(_WIN32)
  return SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL) != 0;
#else
  int nice = 0;
  if (!thread_nice(nice)) return false;
  if (nice >= kBackgroundNice) return true;
  return ::setpriority(PRIO_PROCESS, current_tid(), kBackgroundNice) == 0;
#endif
}

bool current_thread_priority_lowered() {
#if defined(_WIN32)
  return GetThreadPriority(GetCurrentThread()) <= THREAD_PRIORITY_BELOW_NORMAL;
#else
  int nice = 0;
  return thread_nice(nice) && nice >= kBackgroundNice;
#endif
}

}  // namespace tarnis::platform
