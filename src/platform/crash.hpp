#pragma once
// Crash files in the data folder: what the next start reports, and what the
// developer reads. One writer serves the fatal-error hooks of the process
// (platform/crash_signals), the catch at every named thread's boundary
// (platform::spawn_named) and the interface's recovery from a failed frame, so
// every failure leaves the same kind of file.
//
// The text is "Velmora Stage 0.11.0 — panic in thread '<name>'", a line
// break, the description, two line breaks, the backtrace and a line break.
// The main thread writes crash_last.txt, any other thread
// panic_<name>.txt with only [A-Za-z0-9_-] of its name kept; a thread
// without a name is "?" in the text and writes panic_unnamed.txt.
//
// The writer's core (write_crash_report_raw) allocates nothing and makes only
// async-signal-safe system calls, so the signal handlers use it as it is;
// everything else goes through write_crash_report, which builds its inputs
// and calls the same core.

#include <filesystem>
#include <string>
#include <string_view>

namespace tarnis::platform {

// The product line the crash text starts with.
inline constexpr std::string_view kCrashProduct = "Velmora Stage 0.11.0";

// The file name a thread's crash text goes to. `thread_name` is the thread's
// own name (empty when it has none).
std::string crash_file_name(std::string_view thread_name, bool main_thread);

// Writes the crash text of the calling thread (its platform name; "main" for
// the process's main thread) into `folder` (empty: the data folder), with a
// backtrace of the calling thread. Replaces an earlier file; never throws,
// write errors are ignored. Returns the file written (empty on failure).
std::filesystem::path write_crash_report(std::string_view description, const std::filesystem::path& folder = {});

// The writer's core, for signal handlers: `folder` and `description` are
// NUL-terminated. When `written` is given, the path of the file is copied
// into it (at most `written_size` bytes with the NUL). Returns false when the
// file could not be written.
bool write_crash_report_raw(const char* folder, const char* description, char* written = nullptr,
                            std::size_t written_size = 0) noexcept;

// Whether the calling thread is the process's main thread.
bool is_main_thread() noexcept;

// Makes the first backtrace now (the unwinder is loaded lazily, and loading
// it inside a signal handler could allocate). Call once at start-up.
void prepare_crash_writer() noexcept;

// The current exception's what(), "?" for an exception of another type or
// none. Call only inside a catch block.
std::string current_exception_text() noexcept;

// For a catch-all at a thread's boundary: writes the crash report of the
// current exception and logs it at error level (target "tarnis"). Call only
// inside a catch block; never throws.
void report_uncaught_exception() noexcept;

}  // namespace tarnis::platform
