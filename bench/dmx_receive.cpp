// DMX reception speed:
//   build/bench/dmx_receive [seconds per rate] [show]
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
//     packet, beside the bare loop's; at a show's rate (128 universes at
//     44 Hz) the target is the ratio of the two, from runs that alternate.
// Then side by side with OLA: one sender multicasts 128 universes at 44 Hz
// (frames of 128, sequence numbers counting) over a dummy card of the
// namespace, and in turn olad (its E1.31 plugin alone, 128 input ports
// patched to universes 1..128, running as its own user) and our sACN
// listener receive it for the same time; the figure is our "sacn" thread's
// processor time against the whole olad process's. The namespace's
// net.ipv4.igmp_max_memberships is raised for olad, which joins every group
// on one socket.
// Run it pinned as the targets are stated: taskset -c 0,1 build/bench/dmx_receive

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
#include <iterator>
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

// ---- Side by side with olad ----

constexpr double kSideBySideSeconds = 10.0;
constexpr std::uint32_t kCardAddress = platform::ipv4(10, 77, 0, 1);

// Starts `args` (no shell) with its output into `log`; -1 when it cannot.
pid_t spawn(const std::vector<std::string>& args, const std::string& log) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd >= 0) {
    ::dup2(fd, 1);
    ::dup2(fd, 2);
  }
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execvp(argv[0], argv.data());
  ::_exit(127);
}

// Runs `args` to its end, at most `limit`; true when it exits 0.
bool run_quiet(const std::vector<std::string>& args, std::chrono::seconds limit = std::chrono::seconds(10)) {
  const pid_t pid = spawn(args, "/dev/null");
  if (pid < 0) return false;
  const Clock::time_point until = Clock::now() + limit;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > until) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The output of `command` (through the shell), at most 10 s.
std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(("timeout 10 " + command + " 2>/dev/null").c_str(), "r")) {
    char chunk[4096];
    while (const std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) out.append(chunk, n);
    ::pclose(pipe);
  }
  return out;
}

// Processor seconds of a whole process (every thread), from /proc.
double process_cpu_seconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(line.substr(close + 2));
  std::vector<std::string> fields;
  for (std::string f; rest >> f;) fields.push_back(f);
  if (fields.size() < 13) return 0;
  return (std::atof(fields[11].c_str()) + std::atof(fields[12].c_str())) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// 128 universes at 44 Hz in frames, multicast from the card, until `sending`
// clears (and never past `limit`).
void multicast_show(const std::atomic<bool>& sending, std::chrono::seconds limit) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return;
  in_addr card{};
  card.s_addr = htonl(kCardAddress);
  ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &card, sizeof card);
  std::vector<std::vector<std::uint8_t>> packets;
  for (std::uint16_t u = 1; u <= kUniverses; ++u) packets.push_back(craft::sacn({.universe = u}, craft::ramp(512)));
  const Clock::time_point start = Clock::now();
  for (std::uint32_t frame = 0; sending.load() && Clock::now() - start < limit; ++frame) {
    std::this_thread::sleep_until(start + frame * std::chrono::microseconds(22727));
    for (std::uint16_t u = 1; u <= kUniverses; ++u) {
      std::vector<std::uint8_t>& p = packets[u - 1];
      p[111] = static_cast<std::uint8_t>(frame);  // the sequence number: receivers drop repeats
      put_seq(p.data() + 126, frame);
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_port = htons(SACN_PORT);
      to.sin_addr.s_addr = htonl(sacn_group(u));
      (void)::sendto(fd, p.data(), p.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
  }
  ::close(fd);
}

struct SideBySide {
  double ours = -1;   // % of one core; negative: not measured
  double olad = -1;
  std::string note;
};

// olad with its E1.31 plugin alone, 128 input ports patched; its processor
// share while the show is sent, or a note why it did not run.
void measure_olad(SideBySide& out) {
  if (::geteuid() != 0 || !run_quiet({"id", "olad"})) {
    out.note = "olad needs root and the user olad";
    return;
  }
  char dir_template[] = "/tmp/tarnis-olad-XXXXXX";
  const char* dir = ::mkdtemp(dir_template);
  if (dir == nullptr) return;
  const std::string conf = std::string(dir) + "/conf";
  ::mkdir(conf.c_str(), 0755);
  ::chmod(dir, 0711);  // olad runs as its own user
  for (const char* plugin : {"artnet", "dummy", "espnet", "ftdidmx", "gpio", "karate", "kinet", "milinst", "opendmx",
                             "openpixelcontrol", "osc", "pathport", "renard", "sandnet", "shownet", "spi",
                             "stageprofi", "uartdmx", "usbdmx", "usbserial"}) {
    std::ofstream(conf + "/ola-" + plugin + ".conf") << "enabled = false\n";
  }
  std::ofstream(conf + "/ola-e131.conf") << "enabled = true\nip = 10.77.0.1\ninput_ports = " << kUniverses
                                         << "\noutput_ports = 0\n";
  (void)run_quiet({"chown", "-R", "olad", conf});
  const std::string log = std::string(dir) + "/olad.log";
  const pid_t olad = spawn({"setpriv", "--reuid=olad", "--regid=nogroup", "--clear-groups", "--reset-env", "olad",
                            "--no-http", "--no-register-with-dns-sd", "-c", conf, "-l", "2"},
                           log);
  const auto finish = [&] {
    if (olad > 0) {
      ::kill(olad, SIGTERM);
      ::waitpid(olad, nullptr, 0);
    }
    (void)run_quiet({"rm", "-rf", dir});
  };
  bool up = false;
  for (int i = 0; i < 100 && !up; ++i) {
    up = run_quiet({"ola_dev_info"});
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const std::string devices = output_of("ola_dev_info");
  const std::size_t at = devices.find(": E1.31");
  const std::size_t start = devices.rfind("Device ", at);
  if (!up || at == std::string::npos || start == std::string::npos) {
    out.note = "olad did not start (see its log)";
    finish();
    return;
  }
  const std::string device = devices.substr(start + 7, at - start - 7);
  int patched = 0;
  for (std::uint16_t port = 0; port < kUniverses; ++port) {
    patched += run_quiet({"ola_patch", "-d", device, "-p", std::to_string(port), "-i", "-u", std::to_string(port + 1)});
  }
  std::atomic<bool> sending{true};
  std::thread sender([&] { multicast_show(sending, std::chrono::seconds(60)); });
  std::this_thread::sleep_for(std::chrono::seconds(1));  // every group joined, the show under way
  const double cpu0 = process_cpu_seconds(olad);
  const Clock::time_point t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(kSideBySideSeconds));
  out.olad = 100.0 * (process_cpu_seconds(olad) - cpu0) / std::chrono::duration<double>(Clock::now() - t0).count();
  // That olad had the show: a second of universes 1 and 128 recorded.
  const std::string recorded = std::string(dir) + "/show.rec";
  (void)run_quiet({"ola_recorder", "--record", recorded, "--universes", "1,128", "--duration", "1"});
  std::ifstream show(recorded);
  const auto lines = std::count(std::istreambuf_iterator<char>(show), std::istreambuf_iterator<char>(), '\n');
  sending = false;
  sender.join();
  char note[160];
  std::snprintf(note, sizeof note, "olad: %d of %u ports patched, %ld lines recorded in 1 s", patched,
                static_cast<unsigned>(kUniverses), static_cast<long>(lines));
  out.note = note;
  finish();
}

void measure_ours_multicast(SideBySide& out) {
  std::vector<std::uint16_t> wanted;
  for (std::uint16_t u = 1; u <= kUniverses; ++u) wanted.push_back(u);
  const DmxInput input = DmxInput::start(false, true, true, wanted);
  for (int i = 0; i < 3000; ++i) {  // the first join pass
    bool joined = false;
    input.store().read([&](const DmxStoreContents& c, Instant) { joined = c.sacn_status.message.find('(') != std::string::npos; });
    if (joined) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::atomic<bool> sending{true};
  std::thread sender([&] { multicast_show(sending, std::chrono::seconds(60)); });
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const double cpu0 = threads_cpu_ns({"sacn"});
  const Clock::time_point t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(kSideBySideSeconds));
  out.ours = (threads_cpu_ns({"sacn"}) - cpu0) / 1e7 / std::chrono::duration<double>(Clock::now() - t0).count();
  sending = false;
  sender.join();
  if (input.store().snapshot().size() != kUniverses) out.ours = -1;  // the show did not arrive whole
}

bool side_by_side_with_olad(char* beside, std::size_t beside_size, double* ours, double* olad) {
  if (!run_quiet({"ip", "link", "add", "dmx0", "type", "dummy"}) &&
      !run_quiet({"ip", "link", "add", "dmx0", "type", "veth", "peer", "name", "dmx0p"})) {
    return false;
  }
  (void)run_quiet({"ip", "link", "set", "dmx0p", "up"});
  if (!run_quiet({"ip", "link", "set", "dmx0", "multicast", "on", "up"}) ||
      !run_quiet({"ip", "addr", "add", "10.77.0.1/24", "dev", "dmx0"})) {
    return false;
  }
  std::ofstream("/proc/sys/net/ipv4/igmp_max_memberships") << "1024\n";
  SideBySide result;
  measure_ours_multicast(result);
  measure_olad(result);
  *ours = result.ours;
  *olad = result.olad;
  std::snprintf(beside, beside_size, "ours %.2f %% of one core (the sacn thread), olad %.2f %% (the whole process); "
                "%.0f s each, one after the other; %s", result.ours, result.olad, kSideBySideSeconds, result.note.c_str());
  return true;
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

int run(double seconds, bool show_only) {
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
    if (show_only) break;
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
  if (!show_only) all &= report("highest clean rate", highest_clean, "packets/s", ">= 10000", highest_clean >= 10000, beside);
  std::snprintf(beside, sizeof beside, "p50 %.3f ms; drops %lu", at_10k.p50_ms,
                static_cast<unsigned long>(at_10k.drops));
  if (!show_only) all &= report("p99 sendto to snapshot at 10000 packets/s", at_10k.p99_ms, "ms", "< 1", at_10k.p99_ms < 1.0, beside);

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
    for (int run = 0; run < 11; ++run) {
      const Phase show = measure_ours(input, traffic, show_rate, seconds, false, pattern);
      const Phase show_bare = measure_bare(traffic, show_rate, seconds, pattern);
      show_cpu.push_back(show.cpu_percent);
      bare_cpu.push_back(show_bare.cpu_percent);
      ratios.push_back(show.cpu_ns_per_packet / show_bare.cpu_ns_per_packet);
      show_drops += show.drops + !show.last_values;
    }
    const std::string how = pattern == Pattern::Even ? "spread evenly" : "in frames of 128";
    // The bare loop's own figure is close to the floor of what a thread
    // woken per packet costs, and moves with the machine's load: the
    // target is our processor time over the bare loop's in neighbouring
    // runs, not a share of a core.
    const double ratio = percentile(ratios, 0.5);
    std::snprintf(beside, sizeof beside,
                  "ours %.2f %%, bare recvfrom loop %.2f %% of one core; ratios of neighbouring runs from %.2f to "
                  "%.2f; drops %lu; median of %zu runs",
                  percentile(show_cpu, 0.5), percentile(bare_cpu, 0.5), percentile(ratios, 0.0),
                  percentile(ratios, 1.0), static_cast<unsigned long>(show_drops), show_cpu.size());
    all &= report("128 universes at 44 Hz " + how + ", cpu over the bare loop's", ratio, "x", "<= 1.25",
                  ratio <= 1.25, beside);
  }

  if (show_only) return all ? 0 : 1;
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

  double ours = -1;
  double olad = -1;
  if (!side_by_side_with_olad(beside, sizeof beside, &ours, &olad)) {
    std::snprintf(beside, sizeof beside, "no card for the multicast show");
  }
  const bool measured = ours >= 0 && olad > 0;
  all &= report("128 universes at 44 Hz sACN multicast, cpu over olad's", measured ? ours / olad : 0.0, "x",
                "<= 0.5", measured && ours <= 0.5 * olad, beside);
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
  // "show" as a second argument: the show-rate targets alone.
  return run(seconds, argc > 2 && std::string(argv[2]) == "show");
}
