/*
 * Checks the reports left behind when a thread or the whole process ends on an exception or a
 * signal. Naming and writing are first called directly, then reached through a named thread that
 * throws, and last through the process-wide hooks, each in a child process that the action kills.
 * Tests that write use a temporary folder of their own and read the file back from it. The
 * thread's name picks the file, so the direct test needs a main thread without one.
 */
#include "platform/crash.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdint>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/crash_signals.hpp"
#include "platform/thread.hpp"
#include "platform/thread_name.hpp"
#include "support/temp_dir.hpp"

namespace tarnis::platform {
namespace {

namespace fs = std::filesystem;

// A file that can't be opened reads as an empty text, so a missing report shows up as a failed
// prefix check.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// With position 0, rfind tries a match at the very start and doesn't search the rest of a long
// backtrace.
bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

TEST(CrashFileName, KeepsOnlyFileSafeCharactersOfTheName) {
  struct Case {
    std::string name;
    bool main_thread;
    std::string file;
  };
  // The flag matters when the name is empty: it separates crash_last from panic_unnamed.
  // Characters outside the safe set are dropped, not replaced, so "../../etc/x y" becomes "etcxy",
  // and a name with nothing left counts as unnamed.
  const Case cases[] = {
      {"", true, "crash_last.txt"},
      {"main", false, "crash_last.txt"},  // the text's thread name decides
      {"people", false, "panic_people.txt"},
      {"audio-out", false, "panic_audio-out.txt"},
      {"", false, "panic_unnamed.txt"},
      {"../../etc/x y", false, "panic_etcxy.txt"},
      {"người", false, "panic_ngi.txt"},
      {"đèn!?", false, "panic_n.txt"},
      {"?", false, "panic_unnamed.txt"},
      {"shadow-maps", true, "panic_shadow-maps.txt"},  // a named main thread keeps its name
  };
  for (const Case& c : cases) {
    EXPECT_EQ(crash_file_name(c.name, c.main_thread), c.file) << "name '" << c.name << "'";
  }
}

TEST(CrashReport, MainThreadReplacesCrashLast) {
  test::TempDir dir("tarnis-crash");
  ASSERT_TRUE(platform::current_thread_name().empty()) << "the test's main thread must have no name";

  const fs::path first = write_crash_report("a long first description that must go", dir.path());
  EXPECT_EQ(first, dir / "crash_last.txt");
  // Same thread, same folder, so the same path. Had the second report been appended, "first
  // description" would still be found below.
  const fs::path second = write_crash_report("recovered frame: bad index", dir.path());
  ASSERT_EQ(second, first);
  const std::string text = read_text(second);
  EXPECT_TRUE(starts_with(text, "Velmora Stage 0.11.0 — panic in thread 'main'\nrecovered frame: bad index\n\n")) << text;
  EXPECT_EQ(text.find("first description"), std::string::npos);
  EXPECT_EQ(text.back(), '\n');
  // The backtrace follows the description: at least one frame line.
  EXPECT_GT(text.size(), std::string("Velmora Stage 0.11.0 — panic in thread 'main'\nrecovered frame: bad index\n\n\n").size());
}

TEST(CrashReport, UnwritableFolderIsIgnored) {
  test::TempDir dir("tarnis-crash");
  // Two levels are missing. The writer must neither throw nor create them, as a file made there
  // would give a non-empty path.
  EXPECT_TRUE(write_crash_report("x", dir / "missing" / "deeper").empty());
}

// A named thread that throws leaves its own file and ends alone; the data
// folder comes from TN_CONFIG_DIR, asked at the time of the crash.
TEST(CrashReport, ThrowingNamedThreadWritesItsPanicFileAndTheProcessGoesOn) {
  test::TempDir dir("tarnis-crash");
  const char* old = std::getenv("TN_CONFIG_DIR");
  // The value is copied because setenv may invalidate the pointer from getenv. The optional keeps
  // "unset" apart from "set but empty", so the variable can be put back exactly.
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("TN_CONFIG_DIR", dir.path().c_str(), 1);

  std::atomic<bool> after_throw{false};
  {
    // The jthread joins at the closing brace, so the report is complete before the next step. An
    // exception leaving the thread's function would end the whole test program.
    std::jthread people = spawn_named("people", [] { throw std::runtime_error("figure pack is broken"); });
  }
  {
    std::jthread other = spawn_named("people", [&] { after_throw = true; });
  }
  // Both threads have been joined, so neither can read the environment while it changes back.
  if (saved) {
    ::setenv("TN_CONFIG_DIR", saved->c_str(), 1);
  } else {
    ::unsetenv("TN_CONFIG_DIR");
  }

  EXPECT_TRUE(after_throw);
  EXPECT_FALSE(fs::exists(dir / "crash_last.txt"));
  const std::string text = read_text(dir / "panic_people.txt");
  EXPECT_TRUE(starts_with(text, "Velmora Stage 0.11.0 — panic in thread 'people'\nfigure pack is broken\n\n")) << text;
}

// ---- the process-wide hooks, each in a child process that dies

[[noreturn]] void fail_hard(const std::function<void()>& action, const fs::path& folder) {
  // The child dies on purpose, and a zero limit keeps it from leaving a core file.
  rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  // Installed in the child, so the test process keeps its own handlers.
  platform::install_crash_handlers(folder);
  action();
  std::_Exit(0);  // not reached when the action kills the process
}

void throw_boom() { throw std::runtime_error("boom at the gate"); }
// An exception can't leave a noexcept function, so std::terminate runs. A plain throw would be
// caught by the death test macro and never reach the hook.
void throw_from_noexcept() noexcept { throw_boom(); }

// A page nobody may touch: a real fault at a known address, which neither
// sanitizer reports first as a bad pointer.
volatile int* guard_page() {
  // Mapped once per process. The case table asks for the address before the child starts, so the
  // child faults where the expected text says.
  static void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return static_cast<volatile int*>(page);
}

void write_to_guard_page() { *guard_page() = 1; }

// Goes through an integer because, before C++23, a stream turns a pointer to volatile into a bool
// and prints 1.
std::string hex(const volatile void* address) {
  std::ostringstream out;
  out << "0x" << std::hex << reinterpret_cast<std::uintptr_t>(address);
  return out.str();
}

bool died_of(int status, int sig) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's own handler, which ours hands the signal back to,
  // reports and exits (or aborts, with abort_on_error).
  if (sig == SIGSEGV)
    return (WIFEXITED(status) && WEXITSTATUS(status) != 0) || (WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT);
#endif
  // The signal itself must have ended the process. A handler that wrote its report and then called
  // exit would not pass.
  return WIFSIGNALED(status) && WTERMSIG(status) == sig;
}

TEST(CrashHooksDeathTest, FatalErrorsLeaveTheirFileAndDieAsBefore) {
  struct Case {
    const char* label;
    std::function<void()> action;
    int signal;
    // An empty pattern matches any output, for a death that need not print anything.
    const char* stderr_pattern;  // the handler that was there before still speaks
    const char* file;
    std::string head;
  };
  const Case cases[] = {
      {"uncaught throw", throw_from_noexcept, SIGABRT, "boom at the gate", "crash_last.txt",
       "Velmora Stage 0.11.0 — panic in thread 'main'\nuncaught exception: boom at the gate\n\n"},
      {"write to a guarded page", write_to_guard_page, SIGSEGV, "", "crash_last.txt",
       "Velmora Stage 0.11.0 — panic in thread 'main'\nfatal signal SIGSEGV at address " + hex(guard_page()) +
           "\n\n"},
      {"throw on an unnamed thread", [] { std::thread(throw_boom).join(); }, SIGABRT, "boom at the gate",
       "panic_unnamed.txt", "Velmora Stage 0.11.0 — panic in thread '?'\nuncaught exception: boom at the gate\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    test::TempDir dir("tarnis-crash");
    const int sig = c.signal;
    EXPECT_EXIT(fail_hard(c.action, dir.path()), [sig](int status) { return died_of(status, sig); },
                c.stderr_pattern);
    // The parent owns the folder and the child has ended by now, so the file can be read whole.
    const std::string text = read_text(dir / c.file);
    EXPECT_TRUE(starts_with(text, c.head)) << text;
    EXPECT_EQ(text.back(), '\n');
    if (std::string(c.file) != "crash_last.txt") {
      EXPECT_FALSE(fs::exists(dir / "crash_last.txt"));
    }
  }
}

}  // namespace
}  // namespace tarnis::platform
