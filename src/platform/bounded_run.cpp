#include "platform/bounded_run.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#endif

namespace tarnis::platform {

BoundedRun::BoundedRun(BoundedRun&& other) noexcept { *this = std::move(other); }

BoundedRun& BoundedRun::operator=(BoundedRun&& other) noexcept {
  if (this != &other) {
    release();
    end = other.end;
    reason = std::move(other.reason);
    signal = other.signal;
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, false);
  }
  return *this;
}

BoundedRun::~BoundedRun() { release(); }

#if defined(_WIN32)

void BoundedRun::release() {
  delete[] data_;
  data_ = nullptr;
  size_ = 0;
}

BoundedRun run_bounded(std::size_t output_bytes, const RunBounds&,
                       const std::function<std::string(std::span<std::uint8_t>)>& work) {
  BoundedRun run;
  try {
    run.data_ = new std::uint8_t[std::max<std::size_t>(output_bytes, 1)];
    run.size_ = output_bytes;
    run.reason = work(std::span<std::uint8_t>(run.data_, output_bytes));
    run.end = run.reason.empty() ? RunEnd::Done : RunEnd::Failed;
  } catch (const std::bad_alloc&) {
    run.end = RunEnd::OutOfMemory;
  }
  return run;
}

#else

namespace {

// The child's end of the status pipe, for its abort handler.
int status_fd = -1;

// What the child says before it ends: one byte, then a reason for 'F'.
constexpr char kDone = 'D';
constexpr char kFailed = 'F';
constexpr char kOutOfMemory = 'M';
constexpr char kAborted = 'A';

void write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t wrote = ::write(fd, data, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;
    data += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
}

// A library that cannot allocate prints its complaint and aborts; errno
// still holds ENOMEM from the failed allocation then.
void on_abort(int) {
  const char code = errno == ENOMEM ? kOutOfMemory : kAborted;
  write_all(status_fd, &code, 1);
  ::_exit(134);
}

// The address space of this process, in bytes (0 when unknown).
std::uint64_t address_space_bytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  unsigned long long pages = 0;
  const int read = std::fscanf(f, "%llu", &pages);
  std::fclose(f);
  const long page = ::sysconf(_SC_PAGESIZE);
  return read == 1 && page > 0 ? pages * static_cast<std::uint64_t>(page) : 0;
}

[[noreturn]] void run_child(int fd, std::uint64_t limit, std::span<std::uint8_t> output,
                            const std::function<std::string(std::span<std::uint8_t>)>& work) {
  // The caller's crash handlers would report the caller as crashed.
  for (const int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGPIPE}) ::signal(sig, SIG_DFL);
  status_fd = fd;
  struct sigaction abort_action {};
  abort_action.sa_handler = &on_abort;
  ::sigemptyset(&abort_action.sa_mask);
  ::sigaction(SIGABRT, &abort_action, nullptr);
  // None of the caller's files (sockets, pipes another reader waits on the
  // end of) stay open here; the standard streams do.
  if (fd > 3) ::close_range(3, static_cast<unsigned>(fd) - 1, 0);
  ::close_range(static_cast<unsigned>(fd) + 1, ~0U, 0);
  rlimit current{};
  if (limit != 0 && ::getrlimit(RLIMIT_AS, &current) == 0) {
    const rlim_t wanted = static_cast<rlim_t>(limit);
    rlimit bounded = current;
    bounded.rlim_cur = current.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, current.rlim_max);
    if (current.rlim_cur == RLIM_INFINITY || bounded.rlim_cur < current.rlim_cur) ::setrlimit(RLIMIT_AS, &bounded);
  }
  char code = kDone;
  std::string reason;
  try {
    reason = work(output);
    if (!reason.empty()) code = kFailed;
  } catch (const std::bad_alloc&) {
    code = kOutOfMemory;
    reason.clear();
  } catch (...) {
    code = kFailed;
  }
  write_all(fd, &code, 1);
  write_all(fd, reason.data(), std::min<std::size_t>(reason.size(), 1024));
  ::_exit(0);
}

}  // namespace

void BoundedRun::release() {
  if (data_ != nullptr && mapped_) ::munmap(data_, std::max<std::size_t>(size_, 1));
  data_ = nullptr;
  size_ = 0;
  mapped_ = false;
}

BoundedRun run_bounded(std::size_t output_bytes, const RunBounds& bounds,
                       const std::function<std::string(std::span<std::uint8_t>)>& work) {
  BoundedRun run;
  void* region = ::mmap(nullptr, std::max<std::size_t>(output_bytes, 1), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (region == MAP_FAILED) {
    run.end = errno == ENOMEM ? RunEnd::OutOfMemory : RunEnd::NotStarted;
    run.reason = std::strerror(errno);
    return run;
  }
  run.data_ = static_cast<std::uint8_t*>(region);
  run.size_ = output_bytes;
  run.mapped_ = true;
  int fds[2] = {-1, -1};
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    run.reason = std::strerror(errno);
    return run;
  }
  const std::uint64_t base = address_space_bytes();
  const std::uint64_t limit = base == 0 ? 0 : base + bounds.memory_bytes;
  const auto deadline = std::chrono::steady_clock::now() + bounds.time;
  const pid_t pid = ::fork();
  if (pid < 0) {
    run.reason = std::strerror(errno);
    ::close(fds[0]);
    ::close(fds[1]);
    return run;
  }
  if (pid == 0) run_child(fds[1], limit, std::span<std::uint8_t>(run.data_, output_bytes), work);
  ::close(fds[1]);

  // The child's word, until its pipe ends or the time is up.
  std::string said;
  bool killed = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::kill(pid, SIGKILL);
      killed = true;
      break;
    }
    pollfd wait{fds[0], POLLIN, 0};
    const int ready = ::poll(&wait, 1, static_cast<int>(std::min<std::int64_t>(left.count() + 1, 1'000'000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      ::kill(pid, SIGKILL);
      killed = true;
      break;
    }
    if (ready == 0) continue;
    char chunk[512];
    const ssize_t got = ::read(fds[0], chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    if (said.size() < 2048) said.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }

  const char code = said.empty() ? '\0' : said[0];
  if (killed) {
    run.end = RunEnd::OutOfTime;
  } else if (code == kDone && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    run.end = RunEnd::Done;
  } else if (code == kFailed) {
    run.end = RunEnd::Failed;
    run.reason = said.substr(1);
  } else if (code == kOutOfMemory || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) {
    // A SIGKILL not of ours is the system's out-of-memory killer.
    run.end = RunEnd::OutOfMemory;
  } else {
    run.end = RunEnd::Crashed;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : (code == kAborted ? SIGABRT : 0);
  }
  return run;
}

#endif

}  // namespace tarnis::platform
