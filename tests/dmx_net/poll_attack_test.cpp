// ArtPolls that strangers send must not hold up a console's DMX nor take
// its answers: polls forged from on-link addresses that never answer ARP
// (frames written onto the far end of a veth pair), and a crowd of
// addresses polling from port 6454, each beside a console that sends DMX
// and polls. Both run in the program's private network namespace.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dmx_net/netns.hpp"
#include "lights/dmx/craft.hpp"
#include "lights/dmx/input.hpp"
#include "lights/dmx/listeners.hpp"
#include "lights/dmx/manual_clock.hpp"
#include "lights/dmx/packets.hpp"
#include "platform/neighbours.hpp"
#include "platform/net_interfaces.hpp"
#include "platform/udp_socket.hpp"
#include "support/udp_counters.hpp"

namespace tarnis::lights::dmx {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using platform::ipv4;
using platform::Ipv4Endpoint;
using platform::UdpSocket;

constexpr std::uint32_t kLocalhost = ipv4(127, 0, 0, 1);

// The bound only ends a wait for what never comes, on however loaded a machine.
bool eventually(const std::function<bool()>& done) {
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void wait_listening(const DmxInput& input) {
  ASSERT_TRUE(eventually([&] {
    bool ready = false;
    input.store().read([&](const DmxStoreContents& c, Instant) { ready = !c.artnet_status.empty(); });
    return ready;
  }));
}

UdpSocket socket_at(Ipv4Endpoint at) {
  auto s = UdpSocket::bind(at, platform::BindOptions{true, true, std::nullopt});
  EXPECT_TRUE(s.ok()) << platform::ipv4_text(at.address) << ":" << at.port;
  return std::move(s).value();
}

// ArtPollReply datagrams waiting at `s`, taken without waiting.
std::size_t drain_replies(const UdpSocket& s) {
  std::size_t replies = 0;
  Bytes buffer(2048);
  while (const auto got = s.receive(buffer, std::chrono::milliseconds(0))) {
    replies += got->size == kPollReplyBytes && buffer[8] == 0x00 && buffer[9] == 0x21;
  }
  return replies;
}

std::vector<std::uint16_t> universes_1_to(std::uint16_t last) {
  std::vector<std::uint16_t> out;
  for (std::uint16_t u = 1; u <= last; ++u) out.push_back(u);
  return out;
}

std::uint16_t checksum(const std::uint8_t* bytes, std::size_t size) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 1 < size; i += 2) sum += static_cast<std::uint32_t>(bytes[i] << 8 | bytes[i + 1]);
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

// Writes IPv4/UDP frames with any source address onto a card, as a host on
// its wire would send them.
class FrameWriter {
 public:
  FrameWriter(const std::string& card, const std::string& to_card) {
    fd_ = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_IP));
    index_ = static_cast<int>(::if_nametoindex(card.c_str()));
    // /sys shows the machine's cards, not the namespace's: ask the kernel.
    ifreq request{};
    std::strncpy(request.ifr_name, to_card.c_str(), IFNAMSIZ - 1);
    ok_ = fd_ >= 0 && index_ > 0 && ::ioctl(fd_, SIOCGIFHWADDR, &request) == 0;
    for (int i = 0; i < 6; ++i) to_mac_[i] = static_cast<std::uint8_t>(request.ifr_hwaddr.sa_data[i]);
  }
  ~FrameWriter() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return ok_; }

  bool send(Ipv4Endpoint from, Ipv4Endpoint to, const Bytes& payload) {
    Bytes frame(14 + 20 + 8 + payload.size(), 0);
    std::copy(std::begin(to_mac_), std::end(to_mac_), frame.begin());
    const std::uint8_t from_mac[6] = {0x02, 0x00, 0x5e, 0x10, 0x00, 0x01};
    std::copy(std::begin(from_mac), std::end(from_mac), frame.begin() + 6);
    frame[12] = 0x08;
    std::uint8_t* ip = frame.data() + 14;
    const std::size_t ip_length = 20 + 8 + payload.size();
    ip[0] = 0x45;
    ip[2] = static_cast<std::uint8_t>(ip_length >> 8);
    ip[3] = static_cast<std::uint8_t>(ip_length);
    ip[8] = 64;
    ip[9] = IPPROTO_UDP;
    for (int i = 0; i < 4; ++i) {
      ip[12 + i] = static_cast<std::uint8_t>(from.address >> (24 - 8 * i));
      ip[16 + i] = static_cast<std::uint8_t>(to.address >> (24 - 8 * i));
    }
    const std::uint16_t sum = checksum(ip, 20);
    ip[10] = static_cast<std::uint8_t>(sum >> 8);
    ip[11] = static_cast<std::uint8_t>(sum);
    std::uint8_t* udp = ip + 20;
    udp[0] = static_cast<std::uint8_t>(from.port >> 8);
    udp[1] = static_cast<std::uint8_t>(from.port);
    udp[2] = static_cast<std::uint8_t>(to.port >> 8);
    udp[3] = static_cast<std::uint8_t>(to.port);
    udp[4] = static_cast<std::uint8_t>((8 + payload.size()) >> 8);
    udp[5] = static_cast<std::uint8_t>(8 + payload.size());  // checksum 0: none, as IPv4 allows
    std::copy(payload.begin(), payload.end(), udp + 8);
    sockaddr_ll at{};
    at.sll_family = AF_PACKET;
    at.sll_ifindex = index_;
    at.sll_halen = 6;
    std::copy(std::begin(to_mac_), std::end(to_mac_), at.sll_addr);
    return ::sendto(fd_, frame.data(), frame.size(), 0, reinterpret_cast<const sockaddr*>(&at), sizeof at) ==
           static_cast<ssize_t>(frame.size());
  }

 private:
  int fd_ = -1;
  int index_ = 0;
  std::uint8_t to_mac_[6] = {};
  bool ok_ = false;
};

// Counts the ArtPollReply frames to one address that leave through a card:
// what a host behind a gateway would be sent.
class FrameCounter {
 public:
  FrameCounter(const std::string& card, std::uint32_t to) : to_(to) {
    fd_ = ::socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, htons(ETH_P_IP));
    sockaddr_ll at{};
    at.sll_family = AF_PACKET;
    at.sll_protocol = htons(ETH_P_IP);
    at.sll_ifindex = static_cast<int>(::if_nametoindex(card.c_str()));
    ok_ = fd_ >= 0 && at.sll_ifindex > 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0;
    const int bytes = 1 << 22;
    if (ok_) (void)::setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes);
  }
  ~FrameCounter() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return ok_; }

  std::size_t take() {
    std::size_t replies = 0;
    std::uint8_t frame[2048];
    for (;;) {
      const ssize_t n = ::recv(fd_, frame, sizeof frame, 0);
      if (n <= 0) return replies;
      // An IPv4 header without options, then UDP from port 6454 carrying a reply.
      if (n < 14 + 20 + 8 + static_cast<ssize_t>(kPollReplyBytes) || frame[14] != 0x45 || frame[23] != IPPROTO_UDP) continue;
      const std::uint32_t to = static_cast<std::uint32_t>(frame[30] << 24 | frame[31] << 16 | frame[32] << 8 | frame[33]);
      const unsigned from_port = static_cast<unsigned>(frame[34] << 8 | frame[35]);
      replies += to == to_ && from_port == ARTNET_PORT && frame[42 + 8] == 0x00 && frame[42 + 9] == 0x21;
    }
  }

 private:
  int fd_ = -1;
  std::uint32_t to_ = 0;
  bool ok_ = false;
};

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::nth_element(values.begin(), values.begin() + static_cast<long>(values.size() / 2), values.end());
  return values[values.size() / 2];
}

class PollAttack : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!dmx_net::private_network_ready()) GTEST_SKIP() << "no private network namespace";
  }
  void TearDown() override {
    for (const std::string& name : cards_) dmx_net::run({"ip", "link", "del", name}, true);
  }
  std::vector<std::string> cards_;
};

// What a console saw beside forged polls (see console_beside_forged_polls).
struct ConsoleLag {
  double before = 0, during = 0, after = 0;  // median lag, ms
  double worst = 0;                          // during and after, ms
  double answered = 0;                       // its polls answered, in full answers
  int polls = 0;
  int forged = 0;
  std::uint64_t replies_dropped = 0;  // replies that could not go at once
  std::uint64_t datagrams_dropped = 0;  // by the system, for a full receive buffer
};

// A console sends universe 1 at 40 Hz, each frame numbered, and polls every
// 2.5 s; for `attack` seconds after `before`, ten polls a second arrive from
// on-link addresses that never answer ARP, each address new, written onto
// card0p. The console's lag is sampled every 50 ms: frames sent but not yet
// in the store, in milliseconds.
ConsoleLag console_beside_forged_polls(FrameWriter& wire, double before, double attack, double after) {
  const DmxInput input = DmxInput::start(true, false, false, universes_1_to(128));
  wait_listening(input);
  const UdpSocket console = socket_at({ipv4(127, 0, 0, 5), ARTNET_PORT});
  const std::uint64_t receive_drops = tarnis::test::udp_counter("RcvbufErrors");

  const Clock::time_point t0 = Clock::now();
  const auto seconds = [&] { return std::chrono::duration<double>(Clock::now() - t0).count(); };
  std::atomic<std::uint32_t> sent_frame{0};
  std::atomic<bool> running{true};
  std::atomic<int> console_polls{0};
  std::atomic<std::size_t> console_replies{0};
  std::atomic<int> forged{0};

  std::jthread console_thread([&] {
    Bytes data(512, 0);
    Clock::time_point next = t0;
    for (std::uint32_t frame = 1; running.load(); ++frame) {
      for (int i = 0; i < 4; ++i) data[i] = static_cast<std::uint8_t>(frame >> (24 - 8 * i));
      sent_frame.store(frame);
      (void)console.send_to(craft::art_dmx(0, 1, data), {kLocalhost, ARTNET_PORT});
      if (frame % 100 == 40) {  // every 2.5 s, as consoles poll
        (void)console.send_to(craft::art_poll(), {kLocalhost, ARTNET_PORT});
        console_polls.fetch_add(1);
      }
      console_replies.fetch_add(drain_replies(console));
      next += std::chrono::milliseconds(25);
      std::this_thread::sleep_until(next);
    }
  });
  std::jthread attacker([&] {
    Clock::time_point next = t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(before));
    std::this_thread::sleep_until(next);
    for (std::uint32_t n = 0; running.load() && n < static_cast<std::uint32_t>(attack * 10); ++n) {
      const std::uint32_t from = ipv4(10, 88, 1, 1) + n;  // never the same address twice
      forged.fetch_add(wire.send({from, ARTNET_PORT}, {ipv4(10, 88, 0, 1), ARTNET_PORT}, craft::art_poll()));
      next += std::chrono::milliseconds(100);
      std::this_thread::sleep_until(next);
    }
  });

  std::vector<double> lag_before, lag_during, lag_after;
  ConsoleLag out;
  while (seconds() < before + attack + after) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::uint32_t sent = sent_frame.load();
    const DmxSnapshot snap = input.store().snapshot();
    const auto it = snap.find(1);
    std::uint32_t stored = 0;
    if (it != snap.end()) {
      for (int i = 0; i < 4; ++i) stored = stored << 8 | it->second[i];
    }
    const double lag_ms = stored == 0 ? 1e9 : std::max(0.0, (static_cast<double>(sent) - stored) * 25.0);
    const double at = seconds();
    if (at < 0.5) continue;  // the first frames
    if (at < before) {
      lag_before.push_back(lag_ms);
    } else if (at < before + attack) {
      lag_during.push_back(lag_ms);
      out.worst = std::max(out.worst, lag_ms);
    } else {
      lag_after.push_back(lag_ms);
      out.worst = std::max(out.worst, lag_ms);
    }
  }
  running = false;
  console_thread.join();
  attacker.join();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  console_replies.fetch_add(drain_replies(console));

  input.store().read([&](const DmxStoreContents& c, Instant) { out.replies_dropped = c.dropped_poll_replies; });
  out.before = median(lag_before);
  out.during = median(lag_during);
  out.after = median(lag_after);
  out.answered = static_cast<double>(console_replies.load()) / 64.0;
  out.polls = console_polls.load();
  out.forged = forged.load();
  out.datagrams_dropped = tarnis::test::udp_counter("RcvbufErrors") - receive_drops;
  std::printf("console lag median: before %.0f ms, during %.0f ms, after %.0f ms; worst %.0f ms\n", out.before,
              out.during, out.after, out.worst);
  std::printf("console polls answered: %.1f of %d; forged polls %d; replies dropped %llu; datagrams dropped %llu\n",
              out.answered, out.polls, out.forged, static_cast<unsigned long long>(out.replies_dropped),
              static_cast<unsigned long long>(out.datagrams_dropped));
  return out;
}

// A veth pair card0 (10.88.0.1/16) and card0p, and a writer of frames onto
// card0p.
bool make_card0() {
  if (!dmx_net::run({"ip", "link", "add", "card0", "type", "veth", "peer", "name", "card0p"})) return false;
  for (const char* card : {"card0", "card0p"}) {
    std::ofstream(std::string("/proc/sys/net/ipv6/conf/") + card + "/disable_ipv6") << "1\n";
    if (!dmx_net::run({"ip", "link", "set", card, "up"})) return false;
  }
  return dmx_net::run({"ip", "addr", "add", "10.88.0.1/16", "dev", "card0"});
}

// Ten polls a second from on-link addresses that never answer ARP, each
// address new, for 8 s: the replies to them wait for neighbours that never
// resolve; the console's universe must not lag (median at most 200 ms
// during and after the attack) and its polls must still be answered.
TEST_F(PollAttack, UnresolvedPollersHoldUpNothing) {
  cards_.push_back("card0");
  ASSERT_TRUE(make_card0());
  FrameWriter wire("card0p", "card0");
  ASSERT_TRUE(wire.ok()) << "no packet socket on card0p";
  const ConsoleLag lag = console_beside_forged_polls(wire, 2.0, 8.0, 5.0);
  EXPECT_GE(lag.forged, 70);
  EXPECT_LE(lag.during, 200.0);
  EXPECT_LE(lag.after, 200.0);
  // Every poll but perhaps the last (its replies may still be on the way).
  EXPECT_GE(lag.answered, lag.polls - 1.0);
  EXPECT_GT(lag.replies_dropped, 0u);  // strangers' replies that could not go at once
}

// The same beside a neighbour table of 20,000 and 70,000 entries (read
// whole, such a table takes a large share of a second): whether replies
// leave is asked for one address at a time, so the console lags no more,
// loses no datagram, and keeps its answers.
TEST_F(PollAttack, LargeNeighbourTableHoldsUpNothing) {
  cards_.push_back("card0");
  ASSERT_TRUE(make_card0());
  FrameWriter wire("card0p", "card0");
  ASSERT_TRUE(wire.ok()) << "no packet socket on card0p";
  ASSERT_TRUE(dmx_net::run({"ip", "route", "add", "10.200.0.0/15", "dev", "card0"}));
  std::size_t entries = 0;
  for (const std::size_t size : {20000u, 70000u}) {
    // Permanent entries (the system's limits count only the others), on
    // addresses that never poll.
    const std::string batch = "/tmp/tarnis_neigh_" + std::to_string(::getpid());
    {
      std::ofstream out(batch);
      for (; entries < size; ++entries) {
        const std::uint32_t a = ipv4(10, 200, 0, 0) + static_cast<std::uint32_t>(entries);
        out << "neigh add " << platform::ipv4_text(a) << " lladdr 02:00:5e:00:00:01 dev card0 nud permanent\n";
      }
    }
    const bool filled = dmx_net::run({"ip", "-batch", batch});
    std::remove(batch.c_str());
    ASSERT_TRUE(filled);
    // The table holds them all: the last one added is found, on its link.
    platform::NextHopQuery query;
    const auto last = query.ask(ipv4(10, 200, 0, 0) + static_cast<std::uint32_t>(size - 1));
    ASSERT_TRUE(last.ok()) << last.error().text();
    EXPECT_EQ(*last, platform::NextHop::Resolved);
    const Clock::time_point read_at = Clock::now();
    const auto table = platform::ipv4_neighbours();
    const double read_ms = std::chrono::duration<double, std::milli>(Clock::now() - read_at).count();
    ASSERT_TRUE(table.ok());
    std::printf("neighbour table of %zu entries: one whole read takes %.0f ms (it reads %zu)\n", size, read_ms,
                table->size());

    const ConsoleLag lag = console_beside_forged_polls(wire, 1.0, 6.0, 2.0);
    EXPECT_GE(lag.forged, 50) << size;
    EXPECT_LE(lag.during, 200.0) << size;
    EXPECT_LE(lag.after, 200.0) << size;
    EXPECT_LE(lag.worst, 1000.0) << size;
    EXPECT_EQ(lag.datagrams_dropped, 0u) << size;
    EXPECT_GE(lag.answered, lag.polls - 1.0) << size;
  }
}

// 64 addresses each poll once a second from port 6454 (their replies eight
// times the budget), beside a console that sends DMX and polls every
// 2.5 s, and one that polled before the flood began: both consoles get
// every answer, and the strangers take turns. Twelve seconds of flood on
// the listener's clock.
TEST_F(PollAttack, ConsolesAnsweredThroughAPollingCrowd) {
  test::ManualClock clock;
  const DmxInput input = DmxInput::start(true, false, false, universes_1_to(128), clock.source());
  wait_listening(input);
  const UdpSocket console = socket_at({ipv4(127, 0, 0, 6), ARTNET_PORT});
  const UdpSocket regular = socket_at({ipv4(127, 0, 0, 7), ARTNET_PORT});
  std::vector<UdpSocket> crowd;
  for (std::uint32_t p = 0; p < 64; ++p) crowd.push_back(socket_at({ipv4(127, 0, 1, 1) + p, ARTNET_PORT}));

  // The console's DMX marks how far the listener has got: once a frame is
  // in the store, every poll sent before it has been answered.
  const auto sync = [&](std::uint8_t marker) {
    const Bytes data(4, marker);
    int tries = 0;
    ASSERT_TRUE(eventually([&] {
      if (tries++ % 50 == 0) (void)console.send_to(craft::art_dmx(0, 1, data), {kLocalhost, ARTNET_PORT});
      const DmxSnapshot snap = input.store().snapshot();
      const auto it = snap.find(1);
      return it != snap.end() && it->second[0] == marker;
    }));
  };
  int console_polls = 0, regular_polls = 0;
  std::size_t console_replies = 0, regular_replies = 0;
  std::vector<std::size_t> crowd_replies(crowd.size(), 0);
  constexpr int kFloodFrom = 30;  // steps of 0.1 s
  for (int step = 0; step < kFloodFrom + 120; ++step) {
    if (step % 25 == 0) {
      ASSERT_TRUE(regular.send_to(craft::art_poll(), {kLocalhost, ARTNET_PORT}).ok());
      ++regular_polls;
    }
    if (step >= kFloodFrom && step % 25 == 10) {
      ASSERT_TRUE(console.send_to(craft::art_poll(), {kLocalhost, ARTNET_PORT}).ok());
      ++console_polls;
    }
    if (step >= kFloodFrom) {
      for (std::size_t p = step % 10; p < crowd.size(); p += 10) {
        ASSERT_TRUE(crowd[p].send_to(craft::art_poll(), {kLocalhost, ARTNET_PORT}).ok());
      }
    }
    sync(static_cast<std::uint8_t>(step % 200 + 1));
    console_replies += drain_replies(console);
    regular_replies += drain_replies(regular);
    for (std::size_t p = 0; p < crowd.size(); ++p) crowd_replies[p] += drain_replies(crowd[p]);
    clock.advance(0.1);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  console_replies += drain_replies(console);
  regular_replies += drain_replies(regular);
  for (std::size_t p = 0; p < crowd.size(); ++p) crowd_replies[p] += drain_replies(crowd[p]);

  std::size_t crowd_answers = 0, most = 0;
  for (const std::size_t r : crowd_replies) {
    crowd_answers += r / 64;
    most = std::max(most, r / 64);
  }
  std::printf("console answered %zu of %d polls, regular %zu of %d; 64 strangers answered %zu times, at most %zu each\n",
              console_replies / 64, console_polls, regular_replies / 64, regular_polls, crowd_answers, most);
  EXPECT_EQ(console_replies, 64u * static_cast<std::size_t>(console_polls));
  EXPECT_EQ(regular_replies, 64u * static_cast<std::size_t>(regular_polls));
  // The rest of the budget goes round: no stranger twice in twelve seconds
  // while others wait, and some are answered.
  EXPECT_GT(crowd_answers, 0u);
  EXPECT_LE(most, 1u);
}

// Attacks on the consoles' place, each beside two consoles on this machine:
// one that sends universe 1 from the start and polls every 2.5 s, and one
// that polls first and sends universe 2 only after its first poll. Each runs
// 21 s on the listener's clock in steps of 0.1 s. A third console, behind a
// gateway, is printed but not held to a bound: the run takes well under a
// second of real time, so replies piled by forged on-link pollers (which the
// system keeps about 3 s) fill the half of the send buffer it must prove
// itself in for the whole run.
struct PlaceAttack {
  const char* name;
  int unresolved = 0;  // on-link addresses that never answer ARP: 1 ArtDmx (unwatched) and 1 ArtPoll a second
  int silent = 0;      // forged addresses sending watched DMX every 5 s, never polling
  int fillers = 0;     // forged senders of watched DMX, in the table before the consoles start
  int hosts = 0;       // hosts on this machine: 1 ArtDmx (unwatched) and 1 ArtPoll a second
  int offlink = 0;     // spoofed off-link sources whose replies leave through a gateway: as `hosts`
  // The ArtDmx of the above goes to the sender's own universe instead, with
  // no data byte in turn (a Length of 0, or nothing carried).
  bool malformed = false;
  // Forged consoles: watched DMX (universe 100) and polls, `console_polls`
  // a second each. On-link ones never answer ARP; off-link ones go through
  // the gateway that resolves, or through one that never answers.
  int forged_onlink = 0;
  int forged_offlink = 0;
  int forged_hidden = 0;
  int console_polls = 1;
  bool neighbours_unknown = false;  // the system does not tell where replies go
};

class ConsolePlace : public PollAttack {
 protected:
  void SetUp() override {
    PollAttack::SetUp();
    if (IsSkipped()) return;
    cards_.push_back("card1");
    ASSERT_TRUE(dmx_net::run({"ip", "link", "add", "card1", "type", "veth", "peer", "name", "card1p"}));
    for (const char* card : {"card1", "card1p"}) {
      std::ofstream(std::string("/proc/sys/net/ipv6/conf/") + card + "/disable_ipv6") << "1\n";
      ASSERT_TRUE(dmx_net::run({"ip", "link", "set", card, "up"}));
    }
    ASSERT_TRUE(dmx_net::run({"ip", "addr", "add", "10.89.0.1/16", "dev", "card1"}));
    // A gateway that resolves, for the off-link sources.
    ASSERT_TRUE(dmx_net::run(
        {"ip", "neigh", "add", "10.89.0.254", "lladdr", "02:00:5e:10:00:fe", "dev", "card1", "nud", "permanent"}));
    ASSERT_TRUE(dmx_net::run({"ip", "route", "add", "10.99.0.0/16", "via", "10.89.0.254", "dev", "card1"}));
    // A gateway nobody answers for.
    ASSERT_TRUE(dmx_net::run({"ip", "route", "add", "10.98.0.0/16", "via", "10.89.0.253", "dev", "card1"}));
    // A console on a link of its own, in a namespace of its own (a thread's),
    // that answers ARP: card2 here, card2p there.
    cards_.push_back("card2");
    ASSERT_TRUE(dmx_net::run({"ip", "link", "add", "card2", "type", "veth", "peer", "name", "card2p"}));
    std::ofstream("/proc/sys/net/ipv6/conf/card2/disable_ipv6") << "1\n";
    ASSERT_TRUE(dmx_net::run({"ip", "link", "set", "card2", "up"}));
    ASSERT_TRUE(dmx_net::run({"ip", "addr", "add", "10.90.0.1/16", "dev", "card2"}));
    ASSERT_TRUE(peer_.start("card2p", "10.90.0.2/16", "10.90.0.1", mac_of("card2")));
  }

  // /sys shows the machine's cards, not the namespace's: ask the kernel.
  static std::string mac_of(const std::string& card) {
    std::string mac;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, card.c_str(), IFNAMSIZ - 1);
    if (fd >= 0 && ::ioctl(fd, SIOCGIFHWADDR, &request) == 0) {
      char text[18];
      const auto* b = reinterpret_cast<const std::uint8_t*>(request.ifr_hwaddr.sa_data);
      std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", b[0], b[1], b[2], b[3], b[4], b[5]);
      mac = text;
    }
    if (fd >= 0) ::close(fd);
    return mac;
  }

  // A host in a network namespace of its own, made by a thread (a thread's
  // namespace is its own): it takes one end of a veth pair, holds an
  // address on it, knows ours already (so it never asks, and we learn
  // nothing of it until we ask), and answers ARP as any host does. Its
  // socket at 6454 outlives the thread and keeps the namespace.
  class PeerHost {
   public:
    bool start(const std::string& card, const std::string& address_cidr, const std::string& ours,
               const std::string& our_mac) {
      std::atomic<int> tid{0};
      std::atomic<bool> moved{false};
      bool ok = false;
      std::thread peer([&] {
        if (::unshare(CLONE_NEWNET) != 0) {
          tid = -1;
          return;
        }
        tid = static_cast<int>(::gettid());
        while (!moved) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::ofstream(std::string("/proc/sys/net/ipv6/conf/") + card + "/disable_ipv6") << "1\n";
        ok = dmx_net::run({"ip", "link", "set", "lo", "up"}) && dmx_net::run({"ip", "link", "set", card, "up"}) &&
             dmx_net::run({"ip", "addr", "add", address_cidr, "dev", card}) &&
             dmx_net::run({"ip", "neigh", "add", ours, "lladdr", our_mac, "dev", card, "nud", "permanent"});
        if (!ok) return;
        const auto at = platform::parse_ipv4(address_cidr.substr(0, address_cidr.find('/')));
        auto bound = UdpSocket::bind({at.value_or(0), ARTNET_PORT}, platform::BindOptions{true, true, std::nullopt});
        ok = bound.ok();
        if (ok) socket_.emplace(std::move(bound).value());
      });
      while (tid == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (tid > 0) {
        const std::string path = "/proc/" + std::to_string(::getpid()) + "/task/" + std::to_string(tid.load()) + "/ns/net";
        (void)dmx_net::run({"ip", "link", "set", card, "netns", path});
      }
      moved = true;
      peer.join();
      return ok;
    }
    const UdpSocket& socket() const { return *socket_; }

   private:
    std::optional<UdpSocket> socket_;
  };
  PeerHost peer_;

  // Polls answered in full, of those sent, for the consoles.
  struct Outcome {
    int sender_polls = 0, sender_answered = 0;
    int poller_polls = 0, poller_answered = 0;
    int far_polls = 0, far_answered = 0;  // a console behind the gateway
    // The console on a link of its own that we hold no neighbour entry for:
    // it sends DMX and polls every 2.5 s from 1 s on.
    int new_polls = 0, new_answered = 0;
    int new_first_full = 0;  // its first poll answered in full (1-based; 0: none)
  };

  Outcome run(const PlaceAttack& attack, std::uint32_t forged_base) {
    FrameWriter wire("card1p", "card1");
    EXPECT_TRUE(wire.ok());
    const Ipv4Endpoint far{ipv4(10, 99, 1, 1), ARTNET_PORT};
    FrameCounter far_replies("card1p", far.address);
    EXPECT_TRUE(far_replies.ok());
    // The new console is new to us: no neighbour entry from an earlier run.
    (void)dmx_net::run({"ip", "neigh", "flush", "dev", "card2"}, true);
    test::ManualClock clock;
    NextHopSource untold;
    if (attack.neighbours_unknown) {
      untold = [](std::uint32_t) { return util::Result<platform::NextHop>(util::Error("not told")); };
    }
    const DmxInput input = DmxInput::start(true, false, false, universes_1_to(128), clock.source(), untold);
    wait_listening(input);
    const UdpSocket& fresh = peer_.socket();
    (void)drain_replies(fresh);
    const UdpSocket sender = socket_at({ipv4(127, 0, 0, 6), ARTNET_PORT});
    const UdpSocket poller = socket_at({ipv4(127, 0, 0, 8), ARTNET_PORT});
    std::vector<UdpSocket> hosts;
    for (int h = 0; h < attack.hosts; ++h) hosts.push_back(socket_at({ipv4(127, 0, 2, 1) + h, ARTNET_PORT}));
    const Ipv4Endpoint us{ipv4(10, 89, 0, 1), ARTNET_PORT};
    const Ipv4Endpoint listener{kLocalhost, ARTNET_PORT};
    const Bytes frame(512, 7);
    const Bytes unwatched = craft::art_dmx(1, 44, frame);  // universe 300: not in the patch
    const Bytes watched = craft::art_dmx(0, 100, frame);   // universe 100: in the patch, no console sends it
    // To the sender's universe 1, each malformed.
    const Bytes malformed[] = {craft::art_dmx(0, 1, {}), craft::art_dmx(0, 1, {}, 512),
                               craft::art_dmx(0, 1, std::span(frame).first(24), 0)};
    int malformed_sent = 0;
    const auto stray = [&]() -> const Bytes& {
      return attack.malformed ? malformed[malformed_sent++ % 3] : unwatched;
    };
    const Ipv4Endpoint ours_far{ipv4(10, 90, 0, 1), ARTNET_PORT};
    int new_replies = 0;
    int new_pending = 0;  // the new console's last poll, while its replies may still come

    // The sender's DMX marks how far the listener has got.
    const auto sync = [&](std::uint8_t marker) {
      Bytes data(512, 0);
      data[0] = marker;
      int tries = 0;
      EXPECT_TRUE(eventually([&] {
        if (tries++ % 50 == 0) (void)sender.send_to(craft::art_dmx(0, 1, data), listener);
        const DmxSnapshot snap = input.store().snapshot();
        const auto it = snap.find(1);
        return it != snap.end() && it->second[0] == marker;
      }));
    };
    for (int f = 0; f < attack.fillers; ++f) {
      (void)wire.send({forged_base + 0x800 + static_cast<std::uint32_t>(f), ARTNET_PORT}, us, watched);
    }
    if (attack.fillers > 0) clock.advance(0.1);

    Outcome out;
    for (int step = 0; step < 210; ++step) {
      for (int a = step % 10; a < attack.unresolved; a += 10) {
        const Ipv4Endpoint from{forged_base + static_cast<std::uint32_t>(a), ARTNET_PORT};
        (void)wire.send(from, us, stray());
        (void)wire.send(from, us, craft::art_poll());
      }
      // Forged consoles: DMX once a second, polls `console_polls` a second.
      const auto forge = [&](int count, std::uint32_t base) {
        for (int a = 0; a < count; ++a) {
          const Ipv4Endpoint from{base + static_cast<std::uint32_t>(a), ARTNET_PORT};
          if (step % 10 == a % 10) (void)wire.send(from, us, watched);
          const int polls = attack.console_polls;
          const int times = polls >= 10 ? polls / 10 : (step % (10 / polls) == a % (10 / polls) ? 1 : 0);
          for (int p = 0; p < times; ++p) (void)wire.send(from, us, craft::art_poll());
        }
      };
      forge(attack.forged_onlink, forged_base + 0x100);
      forge(attack.forged_offlink, ipv4(10, 99, 2, 1));
      forge(attack.forged_hidden, ipv4(10, 98, 2, 1));
      for (int a = step % 50; a < attack.silent; a += 50) {
        (void)wire.send({forged_base + 0x300 + static_cast<std::uint32_t>(a), ARTNET_PORT}, us, watched);
      }
      for (int f = step % 50; f < attack.fillers; f += 50) {  // each again every 5 s
        (void)wire.send({forged_base + 0x800 + static_cast<std::uint32_t>(f), ARTNET_PORT}, us, watched);
      }
      for (int h = step % 10; h < attack.hosts; h += 10) {
        (void)hosts[static_cast<std::size_t>(h)].send_to(stray(), listener);
        (void)hosts[static_cast<std::size_t>(h)].send_to(craft::art_poll(), listener);
      }
      for (int o = step % 10; o < attack.offlink; o += 10) {
        const Ipv4Endpoint from{ipv4(10, 99, 0, 1) + static_cast<std::uint32_t>(o), ARTNET_PORT};
        (void)wire.send(from, us, stray());
        (void)wire.send(from, us, craft::art_poll());
      }
      const bool sender_polls = step % 25 == 10;
      const bool poller_polls = step % 25 == 15;
      if (sender_polls) {
        (void)sender.send_to(craft::art_poll(), listener);
        ++out.sender_polls;
      }
      if (poller_polls) {
        (void)poller.send_to(craft::art_poll(), listener);
        ++out.poller_polls;
      }
      if (out.poller_polls > 0) (void)poller.send_to(craft::art_dmx(0, 2, frame), listener);
      (void)far_replies.take();  // what went before, so the socket's buffer never fills
      (void)wire.send(far, us, craft::art_dmx(0, 3, frame));
      const bool far_polls = step % 25 == 20;
      if (far_polls) {
        (void)wire.send(far, us, craft::art_poll());
        ++out.far_polls;
      }
      if (step >= 10) (void)fresh.send_to(craft::art_dmx(0, 4, frame), ours_far);
      if (step >= 10 && step % 25 == 22) {
        // The replies to its last poll, counted until this one.
        if (new_pending > 0 && new_replies >= 64) {
          ++out.new_answered;
          if (out.new_first_full == 0) out.new_first_full = new_pending;
        }
        new_replies = 0;
        (void)fresh.send_to(craft::art_poll(), ours_far);
        new_pending = ++out.new_polls;
      }
      sync(static_cast<std::uint8_t>(step % 200 + 1));
      const std::size_t to_sender = drain_replies(sender);
      const std::size_t to_poller = drain_replies(poller);
      for (const UdpSocket& h : hosts) (void)drain_replies(h);
      out.sender_answered += sender_polls && to_sender >= 64;
      out.poller_answered += poller_polls && to_poller >= 64;
      out.far_answered += far_polls && far_replies.take() >= 64;
      new_replies += static_cast<int>(drain_replies(fresh));
      clock.advance(0.1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    new_replies += static_cast<int>(drain_replies(fresh));
    if (new_pending > 0 && new_replies >= 64) {
      ++out.new_answered;
      if (out.new_first_full == 0) out.new_first_full = new_pending;
    }
    // Malformed DMX is no DMX: the store holds only the consoles' senders.
    input.store().read([&](const DmxStoreContents& c, Instant) {
      const auto it = c.universes.find(1);
      ASSERT_NE(it, c.universes.end()) << attack.name;
      EXPECT_EQ(it->second.source, "127.0.0.6") << attack.name;
    });
    return out;
  }
};

// Consoles keep their answers whatever forged or real pollers do: forged
// DMX buys no place, replies that pile up unsent lose it, what consoles
// hold back is bounded, and a full table makes room for a new console.
TEST_F(ConsolePlace, ConsolesAnsweredUnderEveryAttack) {
  const PlaceAttack attacks[] = {
      {"2 unresolved", 2, 0, 0, 0, 0},
      {"4 unresolved", 4, 0, 0, 0, 0},
      {"8 unresolved", 8, 0, 0, 0, 0},
      {"16 unresolved", 16, 0, 0, 0, 0},
      {"8 silent DMX senders", 0, 8, 0, 0, 0},
      {"300 table fillers", 0, 0, 300, 0, 0},
      {"8 hosts", 0, 0, 0, 8, 0},
      {"16 hosts", 0, 0, 0, 16, 0},
      {"64 hosts", 0, 0, 0, 64, 0},
      {"16 off-link", 0, 0, 0, 0, 16},
      {"16 unresolved, 8 silent, 64 hosts", 16, 8, 0, 64, 0},
      // Malformed DMX to the sender's universe makes no console.
      {.name = "8 hosts, malformed DMX", .hosts = 8, .malformed = true},
      {.name = "64 hosts, malformed DMX", .hosts = 64, .malformed = true},
      {.name = "16 off-link, malformed DMX", .offlink = 16, .malformed = true},
      {.name = "16 unresolved, malformed DMX", .unresolved = 16, .malformed = true},
      // Forged consoles cannot keep a new console from its trial.
      {.name = "4 forged off-link consoles at 20 polls/s", .forged_offlink = 4, .console_polls = 20},
      {.name = "4 forged hidden consoles at 20 polls/s", .forged_hidden = 4, .console_polls = 20},
      {.name = "300 forged on-link consoles", .forged_onlink = 300},
      {.name = "16 forged hidden consoles", .forged_hidden = 16},
      // Where the system does not tell, strangers keep to half the buffer.
      {.name = "16 forged on-link consoles, neighbours unknown", .forged_onlink = 16, .neighbours_unknown = true},
  };
  std::uint32_t base = ipv4(10, 89, 16, 0);
  for (const PlaceAttack& attack : attacks) {
    const Outcome o = run(attack, base);
    if (base == ipv4(10, 89, 16, 0)) {
      // What the answers were decided on: the forged on-link pollers are
      // neighbours that never resolved, the gateway one that did. Asked at
      // once: the system's table is shared and collects failed entries
      // once later attacks have made many.
      const auto table = platform::ipv4_neighbours();
      ASSERT_TRUE(table.ok());
      ASSERT_EQ(table->count(base), 1u);
      EXPECT_FALSE(table->at(base));
      ASSERT_EQ(table->count(ipv4(10, 89, 0, 254)), 1u);
      EXPECT_TRUE(table->at(ipv4(10, 89, 0, 254)));
    }
    base += 0xa00;  // fresh addresses: the neighbour table remembers the last attack's
    std::printf(
        "%-42s sender %d/%d, poll-first console %d/%d, behind a gateway %d/%d, new console %d/%d (first in full: "
        "poll %d)\n",
        attack.name, o.sender_answered, o.sender_polls, o.poller_answered, o.poller_polls, o.far_answered,
        o.far_polls, o.new_answered, o.new_polls, o.new_first_full);
    EXPECT_GE(o.sender_answered, o.sender_polls - 1) << attack.name;
    EXPECT_GE(o.poller_answered, o.poller_polls - 1) << attack.name;
    // The new console is answered in full by its third poll (5 s after its
    // first) at the latest, and keeps its answers, where the system tells.
    if (attack.neighbours_unknown) continue;
    EXPECT_GE(o.new_first_full, 1) << attack.name;
    EXPECT_LE(o.new_first_full, 3) << attack.name;
    EXPECT_GE(o.new_answered, o.new_polls - 3) << attack.name;
  }
}

}  // namespace
}  // namespace tarnis::lights::dmx
