#pragma once
// The process's fatal-error hooks: a std::terminate handler (an uncaught
// exception, a throw out of a noexcept function) and handlers for SIGSEGV,
// SIGBUS, SIGILL, SIGFPE and SIGABRT. Each writes the crash file of the
// failing thread (platform/crash.hpp) and then lets the process die as it would
// have without them: the terminate handler calls the handler installed
// before it, a signal handler puts back the previous action and raises the
// signal again.
//
// Everything a signal handler needs (the folder as a C string, the
// unwinder, an alternate stack for the main thread) is prepared here, at
// install, so the handler itself only makes async-signal-safe calls.

#include <filesystem>

namespace tarnis::platform {

// Installs the hooks for the life of the process, writing into `folder`
// (the data folder, worked out once now: the environment does not change
// after start-up). Call once, early in main, on the main thread.
void install_crash_handlers(const std::filesystem::path& folder);

}  // namespace tarnis::platform
