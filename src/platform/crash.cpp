/*
 * Writes a plain-text report for a failing thread and picks the file it goes to. The thread's name
 * is first turned into the shown name, and that one string goes into the text and also decides the
 * file name. write_crash_report_raw does the work with fixed stack buffers and, outside Windows,
 * bare descriptor writes. write_crash_report wraps it for ordinary code, building the C strings
 * and turning exceptions into an empty path. report_uncaught_exception sits on top and adds a log
 * line.
 */
#include "platform/crash.hpp"

#include <cerrno>
#include <cstring>
#include <exception>
#include <string>

#include "platform/folders.hpp"
#include "platform/thread_name.hpp"
#include "util/log.hpp"

#if defined(_WIN32)
#include <windows.h>

#include <cstdio>
#else
#include <execinfo.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace tarnis::platform {

namespace {

constexpr std::size_t kMaxFrames = 64;
constexpr std::size_t kMaxNameBytes = 64;

// The thread's name as the text shows it.
const char* display_name(const char* own, bool main_thread) noexcept {
  // The result points into `own` or at a literal, so `own` has to live as long as the result is
  // used.
  if (own != nullptr && *own != '\0') return own;
  return main_thread ? "main" : "?";
}

bool file_safe(char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// The file name for a displayed name into `out` (NUL-terminated, truncated
// to `size`); a name with nothing file-safe left is "unnamed".
void file_name_into(const char* shown, char* out, std::size_t size) noexcept {
  std::size_t n = 0;
  // Stops one short of `size`, so the NUL written after the last put fits.
  const auto put = [&](const char* text) {
    for (; *text != '\0' && n + 1 < size; ++text) out[n++] = *text;
  };
  if (std::strcmp(shown, "main") == 0) {
    put("crash_last.txt");
    out[n] = '\0';
    return;
  }
  put("panic_");
  const std::size_t name_start = n;
  // Leaves room for ".txt" so a long name cannot cut off the extension.
  for (const char* c = shown; *c != '\0' && n + 5 < size && n - name_start < kMaxNameBytes; ++c) {
    if (file_safe(*c)) out[n++] = *c;
  }
  if (n == name_start) put("unnamed");
  put(".txt");
  out[n] = '\0';
}

#if !defined(_WIN32)
bool write_all(int fd, const char* data, std::size_t size) noexcept {
  while (size > 0) {
    const ssize_t done = ::write(fd, data, size);
    if (done < 0) {
      // A signal that arrives before any byte is written is no failure; the same bytes are tried
      // again.
      if (errno == EINTR) continue;
      return false;
    }
    data += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}

bool write_text(int fd, const char* text) noexcept { return write_all(fd, text, std::strlen(text)); }
#endif

}  // namespace

std::string crash_file_name(std::string_view thread_name, bool main_thread) {
  const std::string own(thread_name);
  char out[kMaxNameBytes + 32];
  file_name_into(display_name(own.c_str(), main_thread), out, sizeof out);
  return out;
}

#if defined(_WIN32)
namespace {
// Static initialisation runs on the main thread.
const DWORD g_main_thread_id = GetCurrentThreadId();
}  // namespace
#endif

bool is_main_thread() noexcept {
#if defined(_WIN32)
  // Compares with the id recorded during static initialisation.
  return GetCurrentThreadId() == g_main_thread_id;
#else
  // On Linux the first thread's id equals the process id.
  return static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid();
#endif
}

void prepare_crash_writer() noexcept {
#if !defined(_WIN32)
  // The frames are thrown away; only the loading that the first call causes matters.
  void* frames[4];
  (void)::backtrace(frames, 4);
#endif
}

bool write_crash_report_raw(const char* folder, const char* description, char* written,
                            std::size_t written_size) noexcept {
  const char* shown = display_name(current_thread_name().c_str(), is_main_thread());
  char name[kMaxNameBytes + 32];
  file_name_into(shown, name, sizeof name);

  char path[4096];
  const std::size_t folder_len = std::strlen(folder);
  // Counts a separator and the NUL, so the copies below stay inside `path`. A folder that is too
  // long fails here, before `written` is touched.
  if (folder_len + 1 + std::strlen(name) + 1 > sizeof path) return false;
  std::memcpy(path, folder, folder_len);
  std::size_t n = folder_len;
  // "/data" gains a slash, "/data/" keeps its own, and an empty folder leaves a name relative to
  // the working directory.
  if (n > 0 && path[n - 1] != '/') path[n++] = '/';
  std::memcpy(path + n, name, std::strlen(name) + 1);
  if (written != nullptr && written_size > 0) {
    std::strncpy(written, path, written_size - 1);
    written[written_size - 1] = '\0';
  }

#if defined(_WIN32)
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  // No backtrace is taken on Windows; the third line break closes the empty place where it would
  // stand.
  std::fprintf(file, "%.*s — panic in thread '%s'\n%s\n\n\n", static_cast<int>(kCrashProduct.size()),
               kCrashProduct.data(), shown, description);
  return std::fclose(file) == 0;
#else
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // Once a write fails, `ok` skips the later ones, yet control still reaches the close.
  bool ok = write_all(fd, kCrashProduct.data(), kCrashProduct.size());
  ok = ok && write_text(fd, " — panic in thread '") && write_text(fd, shown) && write_text(fd, "'\n");
  ok = ok && write_text(fd, description) && write_text(fd, "\n\n");
  void* frames[kMaxFrames];
  const int count = ::backtrace(frames, static_cast<int>(kMaxFrames));
  // Writes straight to the descriptor, where backtrace_symbols would allocate its result.
  if (ok && count > 0) ::backtrace_symbols_fd(frames, count, fd);  // one frame a line
  ok = ok && write_text(fd, "\n");
  ::close(fd);
  return ok;
#endif
}

std::filesystem::path write_crash_report(std::string_view description, const std::filesystem::path& folder) {
  try {
    // Both inputs become strings because the core needs NUL-terminated text, which a string_view
    // does not promise.
    const std::string where = (folder.empty() ? config_dir() : folder).string();
    const std::string text(description);
    char written[4096];
    if (!write_crash_report_raw(where.c_str(), text.c_str(), written, sizeof written)) return {};
    return std::filesystem::path(written);
  } catch (...) {
    return {};
  }
}

std::string current_exception_text() noexcept {
  try {
    const std::exception_ptr current = std::current_exception();
    if (!current) return "?";
    try {
      // Rethrowing is how the type is found out. The outer catch also covers a failed allocation
      // while the what() text is copied.
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      return e.what();
    } catch (...) {
    }
  } catch (...) {
  }
  return "?";
}

void report_uncaught_exception() noexcept {
  const std::string text = current_exception_text();
  // The report is written before logging, so a logger that throws cannot cost the file.
  const std::filesystem::path written = write_crash_report(text);
  try {
    const std::string& own = current_thread_name();
    util::logger("tarnis")->error("thread '{}' stopped by an error: {} (crash report: {})", own.empty() ? "?" : own,
                                  text, written.string());
  } catch (...) {
  }
}

}  // namespace tarnis::platform
