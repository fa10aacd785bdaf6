#include "platform/bounded_run.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#endif

namespace tarnis::platform {

#if defined(_WIN32)

BoundedRun run_bounded(std::span<std::uint8_t> into, const RunBounds&, const std::function<WorkResult()>& work) {
  BoundedRun run;
  try {
    const WorkResult result = work();
    if (!result.reason.empty()) {
      run.end = RunEnd::Failed;
      run.reason = result.reason;
    } else if (result.bytes.size() != into.size()) {
      run.end = RunEnd::Failed;
      run.reason = "unexpected result size";
    } else {
      std::memcpy(into.data(), result.bytes.data(), into.size());
      run.end = RunEnd::Done;
    }
  } catch (const std::bad_alloc&) {
    run.end = RunEnd::OutOfMemory;
  }
  return run;
}

#else

namespace {

// The child's end of the status pipe, for its abort handler.
int status_fd = -1;

// What the child says: one byte, then for kReady the address and size of
// its result, for kFailed a reason.
constexpr char kReady = 'R';
constexpr char kCopied = 'D';
constexpr char kFailed = 'F';
constexpr char kOutOfMemory = 'M';
constexpr char kAborted = 'A';
// What the parent asks once it could not read the result itself.
constexpr char kCopy = 'C';
constexpr std::size_t kReadyLength = 1 + 2 * sizeof(std::uint64_t);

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

// Closes every file from 3 up but `a` and `b`.
void close_all_but(int a, int b) {
  const auto low = static_cast<unsigned>(std::min(a, b));
  const auto high = static_cast<unsigned>(std::max(a, b));
  if (low > 3) ::close_range(3, low - 1, 0);
  if (high > low + 1) ::close_range(low + 1, high - 1, 0);
  ::close_range(high + 1, ~0U, 0);
}

[[noreturn]] void run_child(int status, int command, std::uint64_t limit, std::span<std::uint8_t> shared,
                            const std::function<WorkResult()>& work) {
  // The caller's crash handlers would report the caller as crashed.
  for (const int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGPIPE}) ::signal(sig, SIG_DFL);
  status_fd = status;
  struct sigaction abort_action {};
  abort_action.sa_handler = &on_abort;
  ::sigemptyset(&abort_action.sa_mask);
  ::sigaction(SIGABRT, &abort_action, nullptr);
  // None of the caller's files (sockets, pipes another reader waits on the
  // end of) stay open here; the standard streams do.
  close_all_but(status, command);
  rlimit current{};
  if (limit != 0 && ::getrlimit(RLIMIT_AS, &current) == 0) {
    const rlim_t wanted = static_cast<rlim_t>(limit);
    rlimit bounded = current;
    bounded.rlim_cur = current.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, current.rlim_max);
    if (current.rlim_cur == RLIM_INFINITY || bounded.rlim_cur < current.rlim_cur) ::setrlimit(RLIMIT_AS, &bounded);
  }
  std::span<const std::uint8_t> bytes;
  std::string reason;
  try {
    const WorkResult result = work();
    bytes = result.bytes;
    reason = result.reason;
    if (reason.empty() && bytes.size() != shared.size()) reason = "unexpected result size";
  } catch (const std::bad_alloc&) {
    write_all(status, &kOutOfMemory, 1);
    ::_exit(0);
  } catch (...) {
    reason = "exception";
  }
  if (!reason.empty()) {
    write_all(status, &kFailed, 1);
    write_all(status, reason.data(), std::min<std::size_t>(reason.size(), 1024));
    ::_exit(0);
  }
  // The parent reads the result out of this process and ends it; where it
  // cannot, it asks for a copy in the shared region.
  char ready[kReadyLength] = {kReady};
  const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(bytes.data()));
  const std::uint64_t size = bytes.size();
  std::memcpy(ready + 1, &address, sizeof address);
  std::memcpy(ready + 1 + sizeof address, &size, sizeof size);
  write_all(status, ready, sizeof ready);
  char asked = 0;
  while (::read(command, &asked, 1) < 0 && errno == EINTR) {
  }
  if (asked == kCopy) {
    std::memcpy(shared.data(), bytes.data(), bytes.size());
    write_all(status, &kCopied, 1);
  }
  ::_exit(0);
}

// Reads `into.size()` bytes at `address` of process `pid`.
bool read_from(pid_t pid, std::uint64_t address, std::span<std::uint8_t> into) {
  std::size_t done = 0;
  while (done < into.size()) {
    iovec local{into.data() + done, into.size() - done};
    iovec remote{reinterpret_cast<void*>(static_cast<std::uintptr_t>(address + done)), into.size() - done};
    const ssize_t got = ::process_vm_readv(pid, &local, 1, &remote, 1, 0);
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

struct Pipe {
  int fd[2] = {-1, -1};
  ~Pipe() {
    for (const int f : fd) {
      if (f >= 0) ::close(f);
    }
  }
  void close(int end) {
    if (fd[end] >= 0) ::close(fd[end]);
    fd[end] = -1;
  }
};

struct Mapping {
  void* data = MAP_FAILED;
  std::size_t size = 0;
  ~Mapping() {
    if (data != MAP_FAILED) ::munmap(data, size);
  }
};

// The whole pages inside `bytes`, which hold nothing else.
std::span<std::uint8_t> whole_pages(std::span<std::uint8_t> bytes) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(bytes.data());
  const std::uintptr_t first = (begin + page - 1) / page * page;
  const std::uintptr_t last = (begin + bytes.size()) / page * page;
  if (page == 0 || last <= first) return {};
  return {reinterpret_cast<std::uint8_t*>(first), static_cast<std::size_t>(last - first)};
}

}  // namespace

BoundedRun run_bounded(std::span<std::uint8_t> into, const RunBounds& bounds,
                       const std::function<WorkResult()>& work) {
  BoundedRun run;
  // Touched only when the result cannot be read out of the child.
  Mapping shared;
  shared.size = std::max<std::size_t>(into.size(), 1);
  shared.data = ::mmap(nullptr, shared.size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  Pipe status;
  Pipe command;
  if (shared.data == MAP_FAILED || ::pipe2(status.fd, O_CLOEXEC) != 0 || ::pipe2(command.fd, O_CLOEXEC) != 0) {
    run.reason = std::strerror(errno);
    return run;
  }
  const std::uint64_t base = address_space_bytes();
  const std::uint64_t limit = base == 0 ? 0 : base + bounds.memory_bytes;
  const auto deadline = std::chrono::steady_clock::now() + bounds.time;
  // The child never sees `into`: written while the child lives, shared
  // pages would be copied first.
  const std::span<std::uint8_t> private_pages = whole_pages(into);
  if (!private_pages.empty()) ::madvise(private_pages.data(), private_pages.size(), MADV_DONTFORK);
  const pid_t pid = ::fork();
  if (pid < 0) {
    if (!private_pages.empty()) ::madvise(private_pages.data(), private_pages.size(), MADV_DOFORK);
    run.reason = std::strerror(errno);
    return run;
  }
  if (pid == 0) {
    run_child(status.fd[1], command.fd[0],
              limit, std::span<std::uint8_t>(static_cast<std::uint8_t*>(shared.data), into.size()), work);
  }
  if (!private_pages.empty()) ::madvise(private_pages.data(), private_pages.size(), MADV_DOFORK);
  status.close(1);
  command.close(0);

  // The child's word, until its pipe ends, its result is in, or the time
  // is up.
  std::string said;
  bool killed = false;
  bool done = false;
  bool asked_copy = false;
  while (!done) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      killed = true;
      break;
    }
    pollfd wait{status.fd[0], POLLIN, 0};
    const int ready = ::poll(&wait, 1, static_cast<int>(std::min<std::int64_t>(left.count() + 1, 1'000'000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      killed = true;
      break;
    }
    if (ready == 0) continue;
    char chunk[512];
    const ssize_t got = ::read(status.fd[0], chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    if (said.size() < 2048) said.append(chunk, static_cast<std::size_t>(got));
    if (said[0] != kReady || said.size() < kReadyLength) continue;
    if (asked_copy) {
      if (said.size() > kReadyLength && said[kReadyLength] == kCopied) {
        std::memcpy(into.data(), shared.data, into.size());
        done = true;
      }
      continue;
    }
    std::uint64_t address = 0;
    std::uint64_t size = 0;
    std::memcpy(&address, said.data() + 1, sizeof address);
    std::memcpy(&size, said.data() + 1 + sizeof address, sizeof size);
    if (size == into.size() && bounds.read_from_child && read_from(pid, address, into)) {
      done = true;
    } else {
      write_all(command.fd[1], &kCopy, 1);
      asked_copy = true;
    }
  }
  // The child has nothing more to give: it ends now. Taking its memory
  // down takes the system a while; a thread reaps it meanwhile, holding
  // nothing but the pid (a refused thread leaves a harmless zombie).
  if (killed || done) {
    ::kill(pid, SIGKILL);
    try {
      std::thread([pid] {
        int raw = 0;
        while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
        }
      }).detach();
    } catch (const std::system_error&) {
    }
    run.end = done ? RunEnd::Done : RunEnd::OutOfTime;
    return run;
  }
  int wait_status = 0;
  while (::waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
  }

  const char code = said.empty() ? '\0' : said[0];
  if (code == kFailed) {
    run.end = RunEnd::Failed;
    run.reason = said.substr(1);
  } else if (code == kOutOfMemory || (WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == SIGKILL)) {
    // A SIGKILL not of ours is the system's out-of-memory killer.
    run.end = RunEnd::OutOfMemory;
  } else {
    run.end = RunEnd::Crashed;
    run.signal = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : (code == kAborted ? SIGABRT : 0);
  }
  return run;
}

#endif

}  // namespace tarnis::platform
