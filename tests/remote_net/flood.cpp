/*
 * Puts a server on loopback under load from many local addresses, and measures both whether single
 * clients still get through and what the load costs. Flood has one thread that owns its
 * connections: it opens them at a planned rate, polls them in sweeps, and closes them when they
 * end or have been held long enough. The phone functions each make one connection from a chosen
 * address and report success as a bool. ServerWatch samples threads and memory of its own process
 * from /proc, so its numbers mean something only when the server runs in the test's process.
 */
#include "remote_net/flood.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "remote_net/net_clients.hpp"

namespace tarnis::remote::test {

namespace {

using Clock = std::chrono::steady_clock;

// Addresses and port come in host byte order. Binding with port 0 fixes the source address and
// lets the kernel pick the port. In non-blocking mode EINPROGRESS counts as success, so the
// descriptor may not be connected yet. The caller closes it; -1 means nothing is left open.
int connect_from(std::uint32_t from, std::uint16_t port, bool blocking) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | (blocking ? 0 : SOCK_NONBLOCK), 0);
  if (fd < 0) return -1;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(from);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(0x7f000001u);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
      (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string dotted(std::uint32_t ip) {
  return std::to_string(ip >> 24) + "." + std::to_string((ip >> 16) & 0xFF) + "." + std::to_string((ip >> 8) & 0xFF) +
         "." + std::to_string(ip & 0xFF);
}

std::string bytes_for(FloodKind kind, int n) {
  switch (kind) {
    case FloodKind::Silent:
      return {};
    case FloodKind::Partial:
      // Forty bytes end just after the Host line, so the blank line that would finish the head
      // never comes.
      return ws_head("part00").substr(0, 40);
    case FloodKind::WrongKey: {
      std::string key = "w";
      // Each n gives a different key, and the offset keeps the length even: 1 gives "w100001", 250
      // gives "w100250".
      key += std::to_string(100000 + n);
      return ws_head(key);
    }
    case FloodKind::UnreadPage:
      return "GET / HTTP/1.1\r\nHost: stage\r\n\r\n";
  }
  return {};
}

// Per-thread CPU seconds from /proc/self/task/<tid>/stat.
double task_cpu_seconds(const std::filesystem::path& task) {
  std::ifstream in(task / "stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The thread name stands in parentheses and may itself hold spaces or a ')', so fields are
  // counted from the last one. The first field after it is number 3; 14 and 15 are user and system
  // time in clock ticks. At 100 ticks a second, 150 and 50 make 2.0 seconds.
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  long utime = 0;
  long stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// A thread that has ended since the directory was listed gives an empty name, which matches
// nothing the callers look for.
std::string task_name(const std::filesystem::path& task) {
  std::ifstream comm(task / "comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

}  // namespace

// The key goes into the request line unescaped, so it must not contain a space or a line break.
std::string ws_head(const std::string& key) {
  return "GET /ws?k=" + key +
         " HTTP/1.1\r\nHost: stage\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
}

// The thread starts in the initialiser and uses running_ and opened_ at once, so both must be
// initialised before thread_. The plan is copied into it.
Flood::Flood(std::uint16_t port, FloodPlan plan)
    : thread_([this, port, plan] { run(port, plan); }) {}

Flood::~Flood() {
  running_ = false;
  if (thread_.joinable()) thread_.join();
}

void Flood::run(std::uint16_t port, FloodPlan plan) {
  struct Open {
    int fd;
    std::uint32_t host;
    Clock::time_point opened;
    std::string unsent;
  };
  std::deque<Open> open;
  // Holds, for each host, the number of its entries in `open`. Each push and each close must keep
  // the two in step, or a host would look full or free when it is not.
  std::vector<std::size_t> per_host(plan.addresses, 0);
  const Clock::time_point start = Clock::now();
  // per_second must be above zero; 200 gives a gap of 5 ms.
  const auto gap = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / plan.per_second));
  Clock::time_point next_open = start;
  Clock::time_point next_sweep = start;
  std::uint32_t host = 0;
  std::size_t made = 0;
  char sink[4096];
  while (running_.load() && Clock::now() - start < plan.max_time) {
    const Clock::time_point now = Clock::now();
    // Opens what is due, at most a second's worth in one pass.
    for (int burst = 0; now >= next_open && made < plan.max_connections && burst < 2000; ++burst) {
      // Stepping by the gap and not from `now` lets a late pass catch up on the opens it missed.
      // The step comes before the search, so a turn that finds no room is skipped and not saved
      // up.
      next_open += gap;
      // The next host that has room, round robin.
      bool found = false;
      for (std::uint32_t look = 0; look < plan.addresses && !found; ++look) {
        // The search starts after the host used last: with 4 addresses and host 1 it tries 2, 3,
        // 0, 1. A full round without room ends on the same host again.
        host = (host + 1) % plan.addresses;
        found = per_host[host] < plan.per_address_open;
      }
      if (!found) continue;
      const int fd = connect_from(plan.first_address + host, port, false);
      // Counts attempts, so max_connections also limits connects that fail; opened_ counts only
      // the sockets that were kept.
      ++made;
      if (fd < 0) continue;
      open.push_back({fd, host, now, bytes_for(plan.kind, static_cast<int>(made))});
      ++per_host[host];
      opened_.fetch_add(1);
    }
    if (now >= next_sweep) {
      next_sweep = now + FloodMs(10);
      std::vector<pollfd> polls(open.size());
      for (std::size_t i = 0; i < open.size(); ++i) {
        // Writability is asked for only while bytes are unsent; it also shows that a non-blocking
        // connect has finished. polls[i] belongs to open[i], so `open` must not change before the
        // results are used.
        polls[i] = {open[i].fd, static_cast<short>(POLLRDHUP | (open[i].unsent.empty() ? 0 : POLLOUT)), 0};
      }
      if (!polls.empty()) ::poll(polls.data(), polls.size(), 0);
      std::deque<Open> kept;
      for (std::size_t i = 0; i < open.size(); ++i) {
        Open& o = open[i];
        // A page flood keeps its connections past the server's close too: it
        // never reads, so it never learns of it.
        const short ended = plan.kind == FloodKind::UnreadPage ? (POLLHUP | POLLERR) : (POLLRDHUP | POLLHUP | POLLERR);
        bool gone = (polls[i].revents & ended) != 0 || now - o.opened >= plan.hold;
        if (!gone && !o.unsent.empty() && (polls[i].revents & POLLOUT)) {
          const ssize_t n = ::send(o.fd, o.unsent.data(), o.unsent.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
          // A short send leaves the rest for the next sweep. The errors excepted below are passing
          // states of a socket that is full or still connecting.
          if (n > 0) o.unsent.erase(0, static_cast<std::size_t>(n));
          if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOTCONN) gone = true;
        }
        // A guesser reads its refusal; a page flood never reads.
        if (!gone && plan.kind == FloodKind::WrongKey) {
          while (::recv(o.fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
          }
        }
        if (gone) {
          ::close(o.fd);
          --per_host[o.host];
        } else {
          // Survivors move to a new queue, which keeps their order and avoids erasing from the
          // middle on each close.
          kept.push_back(std::move(o));
        }
      }
      open = std::move(kept);
    }
    std::this_thread::sleep_until(std::min(next_open, next_sweep));
  }
  for (const Open& o : open) ::close(o.fd);
}

bool phone_page(std::uint16_t port, std::uint32_t from, FloodMs limit) {
  RawClient page(port, dotted(from));
  if (!page.connected() || !page.send("GET / HTTP/1.1\r\nHost: stage\r\nUser-Agent: iPhone\r\n\r\n")) return false;
  return page.read_all(limit).starts_with("HTTP/1.1 200 OK");
}

// Success needs the upgrade and a first text message containing "info", so a connection that is
// accepted but never served counts as a failure.
bool phone_view(std::uint16_t port, const std::string& key, std::uint32_t from, FloodMs limit) {
  WsClient phone(port, "/ws?k=" + key, dotted(from));
  if (!phone.connected()) return false;
  const std::optional<std::string> info = phone.read_text(limit);
  return info && info->find("\"info\"") != std::string::npos;
}

namespace {

// Sends `head` in `pieces` pieces, the first at once and the last `over`
// after the first, then reads the answer's head within `limit`; true for a
// 101.
bool send_head_and_upgrade(int fd, const std::string& head, int pieces, FloodMs over, FloodMs limit) {
  bool ok = true;
  const Clock::time_point start = Clock::now();
  std::size_t sent = 0;
  for (int piece = 0; piece < pieces && ok; ++piece) {
    // Times are measured from the start, so slow sends do not add up: 5 pieces over 1000 ms go at
    // 0, 250, 500, 750 and 1000 ms. The check on `piece` also avoids dividing by zero for a single
    // piece.
    if (piece > 0) std::this_thread::sleep_until(start + over * piece / (pieces - 1));
    // Each end is computed from the whole size, so rounding loses no byte: 163 bytes in 5 pieces
    // end at 32, 65, 97, 130 and 163.
    const std::size_t end = piece + 1 == pieces ? head.size() : head.size() * static_cast<std::size_t>(piece + 1) / pieces;
    ok = ::send(fd, head.data() + sent, end - sent, MSG_NOSIGNAL) == static_cast<ssize_t>(end - sent);
    sent = end;
  }
  std::string answer;
  // The limit starts only after the last piece, so time spent sending does not use it up.
  const Clock::time_point until = Clock::now() + limit;
  while (ok && answer.find("\r\n\r\n") == std::string::npos) {
    const auto left = std::chrono::duration_cast<FloodMs>(until - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
    char chunk[1024];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    answer.append(chunk, static_cast<std::size_t>(n));
  }
  return answer.starts_with("HTTP/1.1 101");
}

}  // namespace

bool phone_late_view(std::uint16_t port, const std::string& key, std::uint32_t from, FloodMs delay, FloodMs limit) {
  const int fd = connect_from(from, port, true);
  if (fd < 0) return false;
  std::this_thread::sleep_for(delay);
  // The connection has been silent for `delay` by now; the whole head then goes in one piece.
  const bool ok = send_head_and_upgrade(fd, ws_head(key), 1, FloodMs(0), limit);
  ::close(fd);
  return ok;
}

bool phone_slow_view(std::uint16_t port, const std::string& key, std::uint32_t from, FloodMs over, FloodMs limit) {
  const int fd = connect_from(from, port, true);
  if (fd < 0) return false;
  const bool ok = send_head_and_upgrade(fd, ws_head(key), 5, over, limit);
  ::close(fd);
  return ok;
}

// Counts by name prefix within this process, so the "remote-accept" thread is included.
int viewer_thread_count() {
  int count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    if (task_name(task.path()).starts_with("remote-")) ++count;
  }
  return count;
}

long rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // stol skips the padding and stops at the unit: "VmRSS:    5120 kB" gives 5120.
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return 0;
}

double accept_thread_cpu_seconds() {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    if (task_name(task.path()) == "remote-accept") return task_cpu_seconds(task.path());
  }
  return 0;
}

ServerWatch::ServerWatch()
    : start_rss_(rss_kib()), start_accept_cpu_(accept_thread_cpu_seconds()), thread_([this] {
        // Bounded by the watch's owner; each pass reads /proc once.
        while (running_.load()) {
          const int threads = viewer_thread_count();
          // Peaks are sampled every 20 ms, so a shorter spike can be missed. Load and store need
          // no compare-and-swap while this thread is the only writer.
          if (threads > peak_threads_.load()) peak_threads_ = threads;
          const long rss = rss_kib();
          if (rss > peak_rss_.load()) peak_rss_ = rss;
          std::this_thread::sleep_for(FloodMs(20));
        }
      }) {}

ServerWatch::~ServerWatch() {
  running_ = false;
  if (thread_.joinable()) thread_.join();
}

// An accept thread that has ended counts as 0, so call this while the server still runs.
double ServerWatch::accept_cpu_seconds() const { return accept_thread_cpu_seconds() - start_accept_cpu_; }

}  // namespace tarnis::remote::test
