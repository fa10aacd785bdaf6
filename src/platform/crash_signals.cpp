#include "platform/crash_signals.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>

#include "platform/crash.hpp"

#if !defined(_WIN32)
#include <csignal>
#include <signal.h>
#endif

namespace tarnis::platform {

namespace {

char g_folder[4096] = ".";
std::terminate_handler g_previous_terminate = nullptr;

// Set by the terminate handler before it hands over: the abort that follows
// must not replace the report that names the exception with one that only
// names SIGABRT.
thread_local bool t_reported = false;

void on_terminate() {
  std::string description;
  if (std::current_exception()) {
    description = "uncaught exception: " + current_exception_text();
  } else {
    description = "terminate called without an active exception";
  }
  (void)write_crash_report(description, std::filesystem::path(g_folder));
  t_reported = true;
  if (g_previous_terminate != nullptr) g_previous_terminate();
  std::abort();
}

#if !defined(_WIN32)

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
struct sigaction g_previous[sizeof kSignals / sizeof kSignals[0]];

const char* signal_name(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
  }
}

// Appends `text` to the buffer at `n`, keeping room for the NUL.
void append(char* out, std::size_t size, std::size_t& n, const char* text) {
  for (; *text != '\0' && n + 1 < size; ++text) out[n++] = *text;
  out[n] = '\0';
}

void append_hex(char* out, std::size_t size, std::size_t& n, std::uintptr_t value) {
  char digits[2 + 2 * sizeof value + 1];
  std::size_t d = sizeof digits - 1;
  digits[d] = '\0';
  do {
    digits[--d] = "0123456789abcdef"[value & 0xF];
    value >>= 4;
  } while (value != 0 && d > 2);
  digits[--d] = 'x';
  digits[--d] = '0';
  append(out, size, n, digits + d);
}

void on_signal(int sig, siginfo_t* info, void*) {
  const int saved_errno = errno;
  if (!t_reported) {
    char description[128];
    std::size_t n = 0;
    description[0] = '\0';
    append(description, sizeof description, n, "fatal signal ");
    append(description, sizeof description, n, signal_name(sig));
    if (sig != SIGABRT && info != nullptr) {
      append(description, sizeof description, n, " at address ");
      append_hex(description, sizeof description, n, reinterpret_cast<std::uintptr_t>(info->si_addr));
    }
    (void)write_crash_report_raw(g_folder, description);
    t_reported = true;
  }
  // Die as before: the previous action comes back and the signal, blocked
  // while this handler runs, is delivered to it once the handler returns (a
  // fault that repeats on return meets the same action).
  for (std::size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
    if (kSignals[i] == sig) ::sigaction(sig, &g_previous[i], nullptr);
  }
  ::raise(sig);
  errno = saved_errno;
}

// A stack overflow leaves no room for the handler on the faulting stack.
void prepare_alternate_stack() {
  static char stack[64 * 1024];
  stack_t alt{};
  alt.ss_sp = stack;
  alt.ss_size = sizeof stack;
  alt.ss_flags = 0;
  (void)::sigaltstack(&alt, nullptr);
}

#endif

}  // namespace

void install_crash_handlers(const std::filesystem::path& folder) {
  static bool installed = false;  // a second install would make each hook call itself
  if (installed) return;
  installed = true;
  const std::string text = folder.string();
  if (!text.empty() && text.size() < sizeof g_folder) {
    std::memcpy(g_folder, text.c_str(), text.size() + 1);
  }
  prepare_crash_writer();
  g_previous_terminate = std::set_terminate(on_terminate);
#if !defined(_WIN32)
  prepare_alternate_stack();
  for (std::size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
    struct sigaction action {};
    action.sa_sigaction = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    ::sigaction(kSignals[i], &action, &g_previous[i]);
  }
#endif
}

}  // namespace tarnis::platform
