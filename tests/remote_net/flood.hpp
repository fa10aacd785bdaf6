#pragma once
// Connection floods against the viewer server and a phone's tries beside
// them, for the socket tests and the flood benchmark. Every source address
// is a loopback address (the whole of 127/8 is local), so thousands of
// distinct hosts come from one namespace. Every loop is bounded in count
// and time.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace tarnis::remote::test {

using FloodMs = std::chrono::milliseconds;

// What each flood connection does once connected.
enum class FloodKind {
  Silent,      // sends nothing
  Partial,     // sends the first 40 bytes of a head, then nothing
  WrongKey,    // a whole WebSocket head with a wrong key (its own each time)
  UnreadPage,  // asks for the page and never reads the answer
};

struct FloodPlan {
  FloodKind kind = FloodKind::Silent;
  std::uint32_t first_address = 0x7f000402u;  // host order; the hosts are first_address + 0 … + addresses - 1
  std::uint32_t addresses = 50;
  double per_second = 300;
  // At most this many open from one address: a host that has them opens its
  // next as soon as the server closes one (a drip).
  std::size_t per_address_open = 16;
  // A connection the server has not closed (or, for UnreadPage, any) is
  // dropped after this.
  FloodMs hold{10000};
  // Bounds of the whole flood.
  std::size_t max_connections = 40000;
  FloodMs max_time{60000};
};

// Runs a plan on its own thread from construction until destruction (or
// its bounds).
class Flood {
 public:
  Flood(std::uint16_t port, FloodPlan plan);
  ~Flood();
  Flood(const Flood&) = delete;
  Flood& operator=(const Flood&) = delete;

  // Connections opened so far.
  int opened() const { return opened_.load(); }

 private:
  void run(std::uint16_t port, FloodPlan plan);
  std::atomic<bool> running_{true};
  std::atomic<int> opened_{0};
  std::jthread thread_;
};

// A phone's tries, each within `limit`: the page (a 200 answer), the
// viewer (the WebSocket handshake and the first "info" message), and a
// viewer whose whole head is sent `delay` after it connects (the 101).
bool phone_page(std::uint16_t port, std::uint32_t from, FloodMs limit = FloodMs(3000));
bool phone_view(std::uint16_t port, const std::string& key, std::uint32_t from, FloodMs limit = FloodMs(3000));
bool phone_late_view(std::uint16_t port, const std::string& key, std::uint32_t from, FloodMs delay,
                     FloodMs limit = FloodMs(3000));
// A phone on bad Wi-Fi: its head comes in five pieces, the first at once
// and the last `over` after it connects; then the 101 within `limit`.
bool phone_slow_view(std::uint16_t port, const std::string& key, std::uint32_t from, FloodMs over,
                     FloodMs limit = FloodMs(3000));

// The viewer server's threads, and the process's resident memory, sampled
// every 20 ms while it lives: their peaks, and the accept thread's CPU time.
class ServerWatch {
 public:
  ServerWatch();
  ~ServerWatch();
  ServerWatch(const ServerWatch&) = delete;
  ServerWatch& operator=(const ServerWatch&) = delete;

  int peak_threads() const { return peak_threads_.load(); }   // "remote-" threads
  long peak_rss_kib() const { return peak_rss_.load(); }
  long start_rss_kib() const { return start_rss_; }
  // CPU seconds of "remote-accept" since the watch began.
  double accept_cpu_seconds() const;

 private:
  std::atomic<bool> running_{true};
  std::atomic<int> peak_threads_{0};
  std::atomic<long> peak_rss_{0};
  long start_rss_ = 0;
  double start_accept_cpu_ = 0;
  std::jthread thread_;
};

// The same, read once.
int viewer_thread_count();
long rss_kib();
double accept_thread_cpu_seconds();

// A WebSocket upgrade head for `key`.
std::string ws_head(const std::string& key);

}  // namespace tarnis::remote::test
