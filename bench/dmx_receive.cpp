// DMX reception speed:
//   build/bench/dmx_receive [seconds per rate]
// Runs in a private network namespace (it re-executes itself under
// `unshare -n`, or `unshare -rn` when not root) so that it can bind the real
// ports and read the namespace's own UDP counters. A DmxInput listens for
// both protocols, wanting universes 1..128; a sender thread sends crafted
// ArtDmx (universes 1..64) and sACN (65..128) to 127.0.0.1 at rising rates,
// and a bare recvfrom loop (one thread per port, no parsing, no store) gets
// the same traffic in a phase of its own: that is the floor. Per rate:
//   - drops: datagrams the kernel dropped for a full receive buffer
//     (RcvbufErrors), and whether each universe ends with its last value;
//   - p50/p99 from sendto to the data being visible to `snapshot` (a probe
//     universe written every few milliseconds; the moment is the slot's own
//     time stamp, taken on the steady clock under the store's lock);
//   - processor time of the "artnet" and "sacn" threads per second and per
//     packet, beside the bare loop's.
// Run it pinned as the targets are stated: taskset -c 0,1 build/bench/dmx_receive

#include <arpa/inet.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lights/dmx/craft.hpp"
#include "lights/dmx/input.hpp"
#include "lights/dmx/listeners.hpp"
#include "lights/dmx/packets.hpp"
#include "platform/thread_name.hpp"
#include "platform/udp_socket.hpp"
#include "support/udp_counters.hpp"

namespace {

using namespace tarnis;
using namespace tarnis::lights::dmx;
using Clock = std::chrono::steady_clock;

constexpr std::uint16_t kUniverses = 128;
constexpr std::uint16_t kProbeUniverse = 200;  // Art-Net port-address 199
constexpr std::uint16_t kBareArtnetPort = 16454;
constexpr std::uint16_t kBareSacnPort = 15568;
constexpr std::uint32_t kLocalhost = platform::ipv4(127, 0, 0, 1);

bool bring_lo_up() {
  const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (s < 0) return false;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool ok = ::ioctl(s, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
  ok = ok && ::ioctl(s, SIOCSIFFLAGS, &request) == 0;
  ::close(s);
  return ok;
}

using test::udp_counter;

// Processor time of the threads of this process named `names`, in ns
// (through each thread's CPU clock, addressed by its id).
double threads_cpu_ns(const std::vector<std::string>& names) {
  double total = 0;
  DIR* dir = ::opendir("/proc/self/task");
  if (dir == nullptr) return 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    if (std::find(names.begin(), names.end(), name) == names.end()) continue;
    const pid_t tid = static_cast<pid_t>(std::atoi(entry->d_name));
    const clockid_t clock = static_cast<clockid_t>((~static_cast<unsigned>(tid) << 3) | 6u);  // per-thread, scheduler
    timespec t{};
    if (::clock_gettime(clock, &t) == 0) total += static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
  }
  ::closedir(dir);
  return total;
}

// The traffic: packet i goes to universe i % 128 + 1 and carries i in its
// first four bytes.
struct Traffic {
  std::vector<std::vector<std::uint8_t>> templates;  // one per universe

  Traffic() {
    const std::vector<std::uint8_t> data = craft::ramp(512);
    for (std::uint16_t u = 1; u <= kUniverses; ++u) {
      if (u <= kUniverses / 2) {
        const std::uint16_t pa = u - 1;
        templates.push_back(craft::art_dmx(static_cast<std::uint8_t>(pa >> 8), static_cast<std::uint8_t>(pa), data));
      } else {
        templates.push_back(craft::sacn({.universe = u}, data));
      }
    }
  }
  static bool is_artnet(std::uint16_t u) { return u <= kUniverses / 2; }
  static std::size_t data_offset(std::uint16_t u) { return is_artnet(u) ? 18 : 126; }
};

void put_seq(std::uint8_t* at, std::uint32_t seq) {
  at[0] = static_cast<std::uint8_t>(seq >> 24);
  at[1] = static_cast<std::uint8_t>(seq >> 16);
  at[2] = static_cast<std::uint8_t>(seq >> 8);
  at[3] = static_cast<std::uint8_t>(seq);
}
std::uint32_t get_seq(const std::uint8_t* at) {
  return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) | (std::uint32_t{at[2]} << 8) | at[3];
}

// How the packets of a second are spread: evenly, or in frames of all 128
// universes back to back (as consoles send them).
enum class Pattern { Even, Frames };

// Sends `rate` packets a second for `seconds` to the given ports; returns the
// last sequence number sent per universe (index universe - 1).
std::vector<std::uint32_t> send_traffic(Traffic& traffic, double rate, double seconds, std::uint16_t artnet_port,
                                        std::uint16_t sacn_port, Pattern pattern = Pattern::Even) {
  const auto sender = platform::UdpSocket::bind({kLocalhost, 0}, platform::BindOptions{false, false, std::nullopt});
  std::vector<std::uint32_t> last(kUniverses, 0);
  const auto total = static_cast<std::uint64_t>(rate * seconds);
  const Clock::time_point start = Clock::now();
  std::uint64_t sent = 0;
  while (sent < total) {
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const std::uint64_t step = pattern == Pattern::Frames ? kUniverses : 1;
    const auto due = std::min<std::uint64_t>(total, (static_cast<std::uint64_t>(elapsed * rate / step) + 1) * step);
    for (; sent < due; ++sent) {
      const auto u = static_cast<std::uint16_t>(sent % kUniverses + 1);
      std::vector<std::uint8_t>& packet = traffic.templates[u - 1];
      const auto seq = static_cast<std::uint32_t>(sent + 1);
      put_seq(packet.data() + Traffic::data_offset(u), seq);
      (void)sender->send_to(packet, {kLocalhost, Traffic::is_artnet(u) ? artnet_port : sacn_port});
      last[u - 1] = seq;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return last;
}

struct Phase {
  double rate = 0;
  std::uint64_t drops = 0;
  bool last_values = false;
  double p50_ms = 0;
  double p99_ms = 0;
  double cpu_percent = 0;      // of one core
  double cpu_ns_per_packet = 0;
};

// Polls `done` for up to a second.
template <typename Done>
bool wait_until(Done&& done) {
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(1);
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// Our listeners: traffic (and probes, when asked), then the check of the
// last values.
Phase measure_ours(const DmxInput& input, Traffic& traffic, double rate, double seconds, bool probe,
                   Pattern pattern = Pattern::Even) {
  Phase phase;
  phase.rate = rate;
  const std::uint64_t drops_before = udp_counter("RcvbufErrors");
  const double cpu_before = threads_cpu_ns({"artnet", "sacn"});

  std::atomic<bool> sending{true};
  std::vector<double> latencies;
  std::thread prober([&] {
    const auto socket = platform::UdpSocket::bind({kLocalhost, 0}, platform::BindOptions{false, false, std::nullopt});
    std::vector<std::uint8_t> data(4, 0);
    std::uint32_t k = 0;
    while (probe && sending.load()) {
      ++k;
      put_seq(data.data(), k);
      const std::vector<std::uint8_t> packet = craft::art_dmx(0, kProbeUniverse - 1, data);
      const Clock::time_point sent = Clock::now();
      (void)socket->send_to(packet, {kLocalhost, ARTNET_PORT});
      // The slot's time is stamped on the steady clock under the store's lock,
      // the moment the data become visible to `snapshot`: the prober may look
      // late without adding its own delay to the figure.
      std::optional<Instant> visible;
      while (!visible && Clock::now() - sent < std::chrono::milliseconds(50)) {
        input.store().read([&](const DmxStoreContents& c, Instant now) {
          const auto it = c.universes.find(kProbeUniverse);
          if (it != c.universes.end() && is_fresh(it->second, now) && get_seq(it->second.data.data()) == k) {
            visible = it->second.time;
          }
        });
        if (!visible) std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
      latencies.push_back(visible ? std::chrono::duration<double, std::milli>(*visible - sent).count() : 50.0);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  const std::vector<std::uint32_t> last = send_traffic(traffic, rate, seconds, ARTNET_PORT, SACN_PORT, pattern);
  sending = false;
  prober.join();
  // Every universe ends with its last value (a busy machine may take a while
  // to let the listeners catch up; a lost packet never arrives).
  const auto last_values_shown = [&] {
    const DmxSnapshot snap = input.store().snapshot();
    for (std::uint16_t u = 1; u <= kUniverses; ++u) {
      const auto it = snap.find(u);
      if (it == snap.end() || get_seq(it->second.data()) != last[u - 1]) return false;
    }
    return true;
  };
  phase.last_values = wait_until(last_values_shown);

  const double cpu_ns = threads_cpu_ns({"artnet", "sacn"}) - cpu_before;
  phase.drops = udp_counter("RcvbufErrors") - drops_before;
  phase.p50_ms = percentile(latencies, 0.50);
  phase.p99_ms = percentile(latencies, 0.99);
  phase.cpu_percent = cpu_ns / (seconds * 1e9) * 100.0;
  phase.cpu_ns_per_packet = cpu_ns / (rate * seconds + static_cast<double>(latencies.size()));
  return phase;
}

// The floor: one blocking recvfrom loop per port, counting and keeping the
// last sequence per universe.
Phase measure_bare(Traffic& traffic, double rate, double seconds, Pattern pattern = Pattern::Even) {
  Phase phase;
  phase.rate = rate;
  std::atomic<bool> running{true};
  std::vector<std::uint32_t> seen(kUniverses, 0);
  std::vector<std::thread> loops;
  std::vector<int> fds;
  for (const std::uint16_t port : {kBareArtnetPort, kBareSacnPort}) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(kLocalhost);
    ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kReceiveBufferBytes, sizeof kReceiveBufferBytes);  // as ours
    fds.push_back(fd);
    const bool artnet = port == kBareArtnetPort;
    loops.emplace_back([&, fd, artnet] {
      platform::set_current_thread_name(artnet ? "bare-artnet" : "bare-sacn");
      std::vector<std::uint8_t> buffer(2048);
      while (running.load(std::memory_order_relaxed)) {
        const ssize_t n = ::recvfrom(fd, buffer.data(), buffer.size(), 0, nullptr, nullptr);
        if (n < 0) continue;
        if (artnet && n >= 22) {
          std::atomic_ref(seen[buffer[14] % kUniverses]).store(get_seq(buffer.data() + 18));
        } else if (!artnet && n >= 130) {
          const std::uint16_t u = static_cast<std::uint16_t>((buffer[113] << 8) | buffer[114]);
          if (u >= 1 && u <= kUniverses) std::atomic_ref(seen[u - 1]).store(get_seq(buffer.data() + 126));
        }
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::uint64_t drops_before = udp_counter("RcvbufErrors");
  const double cpu_before = threads_cpu_ns({"bare-artnet", "bare-sacn"});
  const std::vector<std::uint32_t> last =
      send_traffic(traffic, rate, seconds, kBareArtnetPort, kBareSacnPort, pattern);
  phase.last_values = wait_until([&] {
    for (std::uint16_t u = 0; u < kUniverses; ++u) {
      if (std::atomic_ref(seen[u]).load() != last[u]) return false;
    }
    return true;
  });
  const double cpu_ns = threads_cpu_ns({"bare-artnet", "bare-sacn"}) - cpu_before;
  phase.drops = udp_counter("RcvbufErrors") - drops_before;
  running = false;
  for (const int fd : fds) ::shutdown(fd, SHUT_RDWR);  // ends the blocked receives
  for (std::thread& t : loops) t.join();
  for (const int fd : fds) ::close(fd);
  phase.cpu_percent = cpu_ns / (seconds * 1e9) * 100.0;
  phase.cpu_ns_per_packet = cpu_ns / (rate * seconds);
  return phase;
}

void wait_listening(const DmxInput& input) {
  while (true) {
    bool ready = false;
    input.store().read([&](const DmxStoreContents& c, Instant) {
      ready = !c.artnet_status.empty() && !c.sacn_status.empty();
    });
    if (ready) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool report(const std::string& name, double figure, const char* unit, const char* limit, bool met,
            const std::string& beside) {
  std::printf("target %s: %.2f %s (%s) %s  [%s]\n", name.c_str(), figure, unit, limit, met ? "met" : "missed",
              beside.c_str());
  return met;
}

int run(double seconds) {
  if (!bring_lo_up()) {
    std::fprintf(stderr, "dmx_receive: cannot bring lo up\n");
    return 1;
  }
  std::vector<std::uint16_t> wanted;
  for (std::uint16_t u = 1; u <= kUniverses; ++u) wanted.push_back(u);
  wanted.push_back(kProbeUniverse);
  std::optional<DmxInput> owned = DmxInput::start(true, true, true, wanted);
  const DmxInput& input = *owned;
  wait_listening(input);
  std::printf("status: %s\n", status_text(input.store()).c_str());
  Traffic traffic;

  std::printf("%10s | %8s %5s %8s %8s %8s %9s | %8s %5s %8s %9s\n", "packets/s", "drops", "last", "p50 ms", "p99 ms",
              "cpu %", "ns/packet", "bare drp", "last", "bare cpu%", "ns/packet");
  double highest_clean = 0;
  double bare_highest_clean = 0;
  bool ours_clean = true;
  bool bare_clean = true;
  Phase at_10k;
  for (const double rate : {1000.0, 2500.0, 5000.0, 10000.0, 20000.0, 40000.0, 80000.0, 160000.0}) {
    const Phase ours = measure_ours(input, traffic, rate, seconds, true);
    const Phase bare = measure_bare(traffic, rate, seconds);
    std::printf("%10.0f | %8lu %5s %8.3f %8.3f %8.2f %9.0f | %8lu %5s %8.2f %9.0f\n", rate,
                static_cast<unsigned long>(ours.drops), ours.last_values ? "ok" : "LOST", ours.p50_ms, ours.p99_ms,
                ours.cpu_percent, ours.cpu_ns_per_packet, static_cast<unsigned long>(bare.drops),
                bare.last_values ? "ok" : "LOST", bare.cpu_percent, bare.cpu_ns_per_packet);
    std::fflush(stdout);
    // The highest rate of an unbroken run of clean ones from the lowest.
    ours_clean = ours_clean && ours.drops == 0 && ours.last_values;
    bare_clean = bare_clean && bare.drops == 0 && bare.last_values;
    if (ours_clean) highest_clean = rate;
    if (bare_clean) bare_highest_clean = rate;
    if (rate == 10000.0) at_10k = ours;
  }

  bool all = true;
  char beside[256];
  std::snprintf(beside, sizeof beside, "bare recvfrom loop: %.0f packets/s", bare_highest_clean);
  all &= report("highest clean rate", highest_clean, "packets/s", ">= 10000", highest_clean >= 10000, beside);
  std::snprintf(beside, sizeof beside, "p50 %.3f ms; drops %lu", at_10k.p50_ms,
                static_cast<unsigned long>(at_10k.drops));
  all &= report("p99 sendto to snapshot at 10000 packets/s", at_10k.p99_ms, "ms", "< 1", at_10k.p99_ms < 1.0, beside);

  // The show case: 128 universes at 44 Hz, without probes, spread evenly
  // (a wake-up per packet: the hard case) and in frames. Short runs of ours
  // and of the bare loop alternate, and the figures are medians, so that a
  // change in the machine's load falls on both.
  const double show_rate = 128.0 * 44.0;
  for (const Pattern pattern : {Pattern::Even, Pattern::Frames}) {
    std::vector<double> show_cpu;
    std::vector<double> bare_cpu;
    std::vector<double> ratios;
    std::uint64_t show_drops = 0;
    for (int run = 0; run < 7; ++run) {
      const Phase show = measure_ours(input, traffic, show_rate, seconds, false, pattern);
      const Phase show_bare = measure_bare(traffic, show_rate, seconds, pattern);
      show_cpu.push_back(show.cpu_percent);
      bare_cpu.push_back(show_bare.cpu_percent);
      ratios.push_back(show.cpu_ns_per_packet / show_bare.cpu_ns_per_packet);
      show_drops += show.drops + !show.last_values;
    }
    const std::string how = pattern == Pattern::Even ? "spread evenly" : "in frames of 128";
    const double cpu = percentile(show_cpu, 0.5);
    std::snprintf(beside, sizeof beside, "bare recvfrom loop %.2f %%; drops %lu; median of %zu runs",
                  percentile(bare_cpu, 0.5), static_cast<unsigned long>(show_drops), show_cpu.size());
    all &= report("128 universes at 44 Hz " + how + ", cpu", cpu, "% of one core", "< 2", cpu < 2.0, beside);
    const double ratio = percentile(ratios, 0.5);
    std::snprintf(beside, sizeof beside, "median of ratios of neighbouring runs, from %.2f to %.2f",
                  percentile(ratios, 0.0), percentile(ratios, 1.0));
    all &= report("128 universes at 44 Hz " + how + ", cpu per packet over the bare loop", ratio, "x", "<= 2",
                  ratio <= 2.0, beside);
  }

  // Dropping an input ends its threads: its receives are woken, not left to
  // run out their 200 ms.
  owned.reset();
  std::vector<double> drops_ms;
  for (int run = 0; run < 9; ++run) {
    std::optional<DmxInput> next = DmxInput::start(true, true, true, wanted);
    wait_listening(*next);
    const Clock::time_point start = Clock::now();
    next.reset();
    drops_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  const double worst_drop = percentile(drops_ms, 1.0);
  std::snprintf(beside, sizeof beside, "median %.3f ms of %zu; the receive time-out is 200 ms",
                percentile(drops_ms, 0.5), drops_ms.size());
  all &= report("dropping a DmxInput, worst", worst_drop, "ms", "< 10", worst_drop < 10.0, beside);
  return all ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
  if (std::getenv("TARNIS_DMX_BENCH_NS") == nullptr) {
    // Into a private network namespace, never the machine's own network.
    ::setenv("TARNIS_DMX_BENCH_NS", "1", 1);
    std::vector<char*> args;
    args.push_back(const_cast<char*>("unshare"));
    args.push_back(const_cast<char*>(::geteuid() == 0 ? "-n" : "-rn"));
    args.push_back(const_cast<char*>("--"));
    std::vector<char> self(4096, '\0');
    if (::readlink("/proc/self/exe", self.data(), self.size() - 1) <= 0) return 1;
    args.push_back(self.data());
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execvp("unshare", args.data());
    std::perror("dmx_receive: cannot run unshare");
    return 1;
  }
  return run(seconds);
}
