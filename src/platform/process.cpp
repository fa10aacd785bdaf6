#include "platform/process.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>
#include <thread>

#include "util/read_error.hpp"

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cwchar>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif
extern char** environ;
#endif

namespace tarnis::platform {

std::string windows_command_line(const std::vector<std::string>& argv) {
  std::string line;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    if (i > 0) line.push_back(' ');
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
      line += arg;
      continue;
    }
    line.push_back('"');
    std::size_t backslashes = 0;
    for (const char c : arg) {
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      // Backslashes are literal except before a quote, where each pair is
      // one backslash and an odd one escapes the quote.
      line.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
      backslashes = 0;
      line.push_back(c);
    }
    // Before the closing quote every backslash must be doubled.
    line.append(2 * backslashes, '\\');
    line.push_back('"');
  }
  return line;
}

namespace {

// A C string cannot carry a NUL byte: such an argument would be cut short
// without a word, so it is refused instead.
bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

util::Result<void> check_spawn_input(const std::vector<std::string>& argv, const SpawnOptions& options) {
  if (argv.empty() || argv.front().empty()) return util::Error("no program to start");
  for (const std::string& arg : argv) {
    if (has_nul(arg)) return util::Error("an argument holds a NUL byte");
  }
  for (const auto& [name, value] : options.env) {
    if (name.empty() || has_nul(name) || has_nul(value) || name.find('=') != std::string::npos) {
      return util::Error("invalid environment variable name or value");
    }
  }
  return {};
}

}  // namespace

// A handle made empty has nothing to release, so the assignment serves both.
Process::Process(Process&& other) noexcept { *this = std::move(other); }

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    release();
    id_ = std::exchange(other.id_, -1);
    own_group_ = std::exchange(other.own_group_, false);
    status_ = std::exchange(other.status_, std::nullopt);
#if defined(_WIN32)
    handle_ = std::exchange(other.handle_, nullptr);
    pipes_[0] = std::exchange(other.pipes_[0], nullptr);
    pipes_[1] = std::exchange(other.pipes_[1], nullptr);
#else
    pipes_[0] = std::exchange(other.pipes_[0], -1);
    pipes_[1] = std::exchange(other.pipes_[1], -1);
#endif
  }
  return *this;
}

Process::~Process() { release(); }

void Process::release() {
  close(PipeEnd::Out);
  close(PipeEnd::Err);
  if (id_ >= 0 && !status_) {
    kill();
    (void)wait();
  }
#if defined(_WIN32)
  if (handle_ != nullptr) CloseHandle(handle_);
  handle_ = nullptr;
#endif
  id_ = -1;
}

#if defined(_WIN32)

// ---------------------------------------------------------------- Windows

namespace {

std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  const int len = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(std::max(len, 0)), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), len);
  return wide;
}

util::Error last_error() { return util::os_error(static_cast<int>(GetLastError())); }

// The parent's environment with `extra` set on top, as the sorted block
// CreateProcessW takes with CREATE_UNICODE_ENVIRONMENT.
std::wstring environment_block(const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::wstring> entries;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* p = block; *p != L'\0'; p += wcslen(p) + 1) entries.emplace_back(p);
    FreeEnvironmentStringsW(block);
  }
  auto name_of = [](const std::wstring& entry) {
    // Entries such as "=C:=C:\dir" start with '='; their name runs to the next one.
    const std::size_t eq = entry.find(L'=', 1);
    return entry.substr(0, eq);
  };
  for (const auto& [name, value] : extra) {
    const std::wstring wname = widen(name);
    std::erase_if(entries, [&](const std::wstring& e) { return _wcsicmp(name_of(e).c_str(), wname.c_str()) == 0; });
    entries.push_back(wname + L"=" + widen(value));
  }
  std::sort(entries.begin(), entries.end(),
            [&](const std::wstring& a, const std::wstring& b) { return _wcsicmp(name_of(a).c_str(), name_of(b).c_str()) < 0; });
  std::wstring out;
  for (const std::wstring& e : entries) {
    out += e;
    out.push_back(L'\0');
  }
  out.push_back(L'\0');
  return out;
}

struct OwnedHandle {
  HANDLE h = nullptr;
  ~OwnedHandle() {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

// The child's end of one stream (an inheritable handle), and ours for a pipe.
util::Result<void> child_stream(Stream kind, DWORD std_id, bool writing, OwnedHandle& child, HANDLE& ours) {
  SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  switch (kind) {
    case Stream::Null:
      child.h = CreateFileW(L"NUL", writing ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                            OPEN_EXISTING, 0, nullptr);
      if (child.h == INVALID_HANDLE_VALUE) return last_error();
      return {};
    case Stream::Pipe: {
      HANDLE read_end = nullptr;
      HANDLE write_end = nullptr;
      if (!CreatePipe(&read_end, &write_end, &sa, 0)) return last_error();
      // Our end is not inherited: the Windows form of close-on-exec.
      SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
      child.h = write_end;
      ours = read_end;
      return {};
    }
    case Stream::Inherit:
      if (!DuplicateHandle(GetCurrentProcess(), GetStdHandle(std_id), GetCurrentProcess(), &child.h, 0, TRUE,
                           DUPLICATE_SAME_ACCESS)) {
        return last_error();
      }
      return {};
  }
  return {};
}

}  // namespace

std::optional<std::filesystem::path> self_exe() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD len = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (len == 0) return std::nullopt;
    if (len < buffer.size()) {
      buffer.resize(len);
      return std::filesystem::path(buffer);
    }
    if (buffer.size() >= 32768) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

util::Result<Process> spawn(const std::vector<std::string>& argv, const SpawnOptions& options) {
  if (auto checked = check_spawn_input(argv, options); !checked) return std::move(checked).error();
  Process process;
  OwnedHandle child_in;
  OwnedHandle child_out;
  OwnedHandle child_err;
  HANDLE unused = nullptr;
  if (auto r = child_stream(Stream::Null, STD_INPUT_HANDLE, false, child_in, unused); !r) return std::move(r).error();
  HANDLE out_read = nullptr;
  HANDLE err_read = nullptr;
  if (auto r = child_stream(options.out, STD_OUTPUT_HANDLE, true, child_out, out_read); !r) return std::move(r).error();
  process.pipes_[0] = out_read;
  if (auto r = child_stream(options.err, STD_ERROR_HANDLE, true, child_err, err_read); !r) return std::move(r).error();
  process.pipes_[1] = err_read;

  // Only the three streams are inherited, whatever else is inheritable.
  HANDLE inherit[3] = {child_in.h, child_out.h, child_err.h};
  SIZE_T attr_size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &attr_size);
  std::vector<unsigned char> attr_storage(attr_size);
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_storage.data());
  if (!InitializeProcThreadAttributeList(attrs, 1, 0, &attr_size)) return last_error();
  UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit, sizeof inherit, nullptr, nullptr);

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = child_in.h;
  si.StartupInfo.hStdOutput = child_out.h;
  si.StartupInfo.hStdError = child_err.h;
  si.lpAttributeList = attrs;

  const std::wstring application = widen(argv.front());
  std::wstring command_line = widen(windows_command_line(argv));
  std::wstring env;
  if (!options.env.empty()) env = environment_block(options.env);
  const DWORD flags = EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT |
                      (options.no_window ? CREATE_NO_WINDOW : 0);
  PROCESS_INFORMATION pi{};
  const BOOL started = CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE, flags,
                                      env.empty() ? nullptr : env.data(), nullptr, &si.StartupInfo, &pi);
  DeleteProcThreadAttributeList(attrs);
  if (!started) return last_error();
  CloseHandle(pi.hThread);
  process.handle_ = pi.hProcess;
  process.id_ = static_cast<std::int64_t>(pi.dwProcessId);
  return process;
}

util::Result<std::size_t> Process::read(PipeEnd end, std::span<std::uint8_t> into) {
  HANDLE pipe = pipes_[end == PipeEnd::Out ? 0 : 1];
  if (pipe == nullptr) return util::Error("not a pipe");
  DWORD got = 0;
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(into.size(), 1u << 30));
  if (!ReadFile(pipe, into.data(), want, &got, nullptr)) {
    if (GetLastError() == ERROR_BROKEN_PIPE) return std::size_t{0};
    return last_error();
  }
  return static_cast<std::size_t>(got);
}

util::Result<bool> Process::wait_readable(PipeEnd end, std::chrono::milliseconds timeout) {
  HANDLE pipe = pipes_[end == PipeEnd::Out ? 0 : 1];
  if (pipe == nullptr) return util::Error("not a pipe");
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
      if (GetLastError() == ERROR_BROKEN_PIPE) return true;
      return last_error();
    }
    if (available > 0) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    Sleep(1);
  }
}

void Process::suggest_pipe_buffer(PipeEnd, std::size_t) {}

void Process::close(PipeEnd end) {
  HANDLE& pipe = pipes_[end == PipeEnd::Out ? 0 : 1];
  if (pipe != nullptr) CloseHandle(pipe);
  pipe = nullptr;
}

void Process::kill() {
  if (handle_ != nullptr && !status_) TerminateProcess(handle_, 1);
}

util::Result<ExitStatus> Process::wait() {
  if (status_) return *status_;
  if (handle_ == nullptr) return util::Error("no process");
  if (WaitForSingleObject(handle_, INFINITE) != WAIT_OBJECT_0) return last_error();
  DWORD code = 0;
  if (!GetExitCodeProcess(handle_, &code)) return last_error();
  status_ = ExitStatus{ExitStatus::Kind::Exited, static_cast<int>(code)};
  return *status_;
}

util::Result<std::optional<ExitStatus>> Process::try_wait() {
  if (status_) return std::optional<ExitStatus>(*status_);
  if (handle_ == nullptr) return util::Error("no process");
  if (WaitForSingleObject(handle_, 0) == WAIT_TIMEOUT) return std::optional<ExitStatus>();
  auto done = wait();
  if (!done) return std::move(done).error();
  return std::optional<ExitStatus>(*done);
}

void Process::detach() {
  close(PipeEnd::Out);
  close(PipeEnd::Err);
  if (handle_ != nullptr) CloseHandle(handle_);
  handle_ = nullptr;
  id_ = -1;
}

#else

// ------------------------------------------------------------------ POSIX

namespace {

// posix_spawn's attribute and file-action objects, destroyed on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  bool actions_ready = false;
  bool attr_ready = false;
  ~SpawnSetup() {
    if (actions_ready) posix_spawn_file_actions_destroy(&actions);
    if (attr_ready) posix_spawnattr_destroy(&attr);
  }
};

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Sets the child's descriptor `target` up for `kind`; for a pipe, `ours`
// receives the read end and `theirs` the write end (closed by the caller
// once the child runs).
util::Result<void> plan_stream(SpawnSetup& setup, Stream kind, int target, int& ours, int& theirs) {
  switch (kind) {
    case Stream::Null:
      if (int rc = posix_spawn_file_actions_addopen(&setup.actions, target, "/dev/null", O_WRONLY, 0); rc != 0) {
        return util::os_error(rc);
      }
      return {};
    case Stream::Pipe: {
      int fds[2];
#if defined(__APPLE__)
      // No pipe2 here: the flag is set at once, a small window another
      // thread's spawn could slip into.
      if (::pipe(fds) != 0) return util::os_error(errno);
      ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
      ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
#else
      if (::pipe2(fds, O_CLOEXEC) != 0) return util::os_error(errno);
#endif
      ours = fds[0];
      theirs = fds[1];
      // dup2 leaves the copy without close-on-exec; the original closes at exec.
      if (int rc = posix_spawn_file_actions_adddup2(&setup.actions, theirs, target); rc != 0) {
        return util::os_error(rc);
      }
      return {};
    }
    case Stream::Inherit:
      return {};
  }
  return {};
}

// The parent's environment with `extra` set on top, as "NAME=value" texts.
std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::string> entries;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    const bool replaced = std::any_of(extra.begin(), extra.end(), [&](const auto& kv) { return kv.first == name; });
    if (!replaced) entries.emplace_back(entry);
  }
  for (const auto& [name, value] : extra) entries.push_back(name + "=" + value);
  return entries;
}

ExitStatus status_from(int raw) {
  if (WIFSIGNALED(raw)) return {ExitStatus::Kind::Signalled, WTERMSIG(raw)};
  return {ExitStatus::Kind::Exited, WIFEXITED(raw) ? WEXITSTATUS(raw) : 0};
}

}  // namespace

std::optional<std::filesystem::path> self_exe() {
#if defined(__APPLE__)
  std::uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);
  std::string buffer(size, '\0');
  if (_NSGetExecutablePath(buffer.data(), &size) != 0) return std::nullopt;
  buffer.resize(std::strlen(buffer.c_str()));
  std::error_code ec;
  auto canonical = std::filesystem::weakly_canonical(buffer, ec);
  if (ec) return std::filesystem::path(buffer);
  return canonical;
#else
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || path.empty()) return std::nullopt;
  return path;
#endif
}

util::Result<Process> spawn(const std::vector<std::string>& argv, const SpawnOptions& options) {
  if (auto checked = check_spawn_input(argv, options); !checked) return std::move(checked).error();

  SpawnSetup setup;
  if (int rc = posix_spawn_file_actions_init(&setup.actions); rc != 0) return util::os_error(rc);
  setup.actions_ready = true;
  if (int rc = posix_spawnattr_init(&setup.attr); rc != 0) return util::os_error(rc);
  setup.attr_ready = true;

  // The child starts with no signal blocked and SIGPIPE at its default, so a
  // child whose reader went away ends instead of spinning on write errors,
  // whatever this process ignores or whichever thread starts it.
  sigset_t none;
  sigset_t defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  posix_spawnattr_setsigdefault(&setup.attr, &defaults);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (options.own_group) {
    posix_spawnattr_setpgroup(&setup.attr, 0);  // a new group, its id the child's
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&setup.attr, flags);

  if (int rc = posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0); rc != 0) {
    return util::os_error(rc);
  }
  Process process;
  int child_out = -1;
  int child_err = -1;
  struct Closer {
    int& a;
    int& b;
    ~Closer() {
      close_fd(a);
      close_fd(b);
    }
  } closer{child_out, child_err};
  if (auto r = plan_stream(setup, options.out, 1, process.pipes_[0], child_out); !r) return std::move(r).error();
  if (auto r = plan_stream(setup, options.err, 2, process.pipes_[1], child_err); !r) return std::move(r).error();

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  std::vector<std::string> env_entries;
  std::vector<char*> env;
  char** envp = environ;
  if (!options.env.empty()) {
    env_entries = child_environment(options.env);
    env.reserve(env_entries.size() + 1);
    for (std::string& e : env_entries) env.push_back(e.data());
    env.push_back(nullptr);
    envp = env.data();
  }

  pid_t pid = 0;
  if (int rc = posix_spawn(&pid, args.front(), &setup.actions, &setup.attr, args.data(), envp); rc != 0) {
    return util::os_error(rc);
  }
  process.id_ = pid;
  process.own_group_ = options.own_group;
  return process;
}

util::Result<std::size_t> Process::read(PipeEnd end, std::span<std::uint8_t> into) {
  const int fd = pipes_[end == PipeEnd::Out ? 0 : 1];
  if (fd < 0) return util::Error("not a pipe");
  for (;;) {
    const ssize_t got = ::read(fd, into.data(), into.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return util::os_error(errno);
  }
}

util::Result<bool> Process::wait_readable(PipeEnd end, std::chrono::milliseconds timeout) {
  const int fd = pipes_[end == PipeEnd::Out ? 0 : 1];
  if (fd < 0) return util::Error("not a pipe");
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 1 << 30)));
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return util::os_error(errno);
  }
}

void Process::suggest_pipe_buffer(PipeEnd end, std::size_t bytes) {
#if defined(F_SETPIPE_SZ)
  const int fd = pipes_[end == PipeEnd::Out ? 0 : 1];
  if (fd >= 0) (void)::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(std::min<std::size_t>(bytes, 1u << 30)));
#else
  (void)end;
  (void)bytes;
#endif
}

void Process::close(PipeEnd end) { close_fd(pipes_[end == PipeEnd::Out ? 0 : 1]); }

void Process::kill() {
  // Until reaped, the id stays reserved for this child (at worst a zombie),
  // so the signal cannot reach another process.
  // The group's id is the child's own and stays taken while the child is
  // unreaped, so the group signal too reaches only what the child started.
  if (id_ > 0 && !status_) {
    if (own_group_) ::kill(-static_cast<pid_t>(id_), SIGKILL);
    ::kill(static_cast<pid_t>(id_), SIGKILL);
  }
}

util::Result<ExitStatus> Process::wait() {
  if (status_) return *status_;
  if (id_ <= 0) return util::Error("no process");
  int raw = 0;
  while (::waitpid(static_cast<pid_t>(id_), &raw, 0) < 0) {
    if (errno != EINTR) return util::os_error(errno);
  }
  status_ = status_from(raw);
  return *status_;
}

util::Result<std::optional<ExitStatus>> Process::try_wait() {
  if (status_) return std::optional<ExitStatus>(*status_);
  if (id_ <= 0) return util::Error("no process");
  int raw = 0;
  for (;;) {
    const pid_t done = ::waitpid(static_cast<pid_t>(id_), &raw, WNOHANG);
    if (done == 0) return std::optional<ExitStatus>();
    if (done > 0) break;
    if (errno != EINTR) return util::os_error(errno);
  }
  status_ = status_from(raw);
  return std::optional<ExitStatus>(*status_);
}

void Process::detach() {
  close(PipeEnd::Out);
  close(PipeEnd::Err);
  if (id_ > 0 && !status_) {
    // Someone must reap the child when it ends or it stays a zombie for as
    // long as we run. A refused thread leaves exactly that, which is harmless.
    // The one detached thread of the program: the child may run longer than
    // we do, so no owner could join it in bounded time, and the thread holds
    // nothing but the pid, so ending with the process touches nothing freed.
    const pid_t pid = static_cast<pid_t>(id_);
    try {
      std::thread([pid] {
        int raw = 0;
        while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
        }
      }).detach();
    } catch (const std::system_error&) {
    }
  }
  id_ = -1;
}

#endif

}  // namespace tarnis::platform
