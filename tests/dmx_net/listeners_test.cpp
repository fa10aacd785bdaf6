// The listeners on real sockets, inside the program's private network
// namespace (see netns_main.cpp): crafted packets to 127.0.0.1, ArtPoll
// answers and their limits, multicast joins on added cards, bind failures and
// the release of the ports when an input is dropped.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dmx_net/netns.hpp"
#include "lights/dmx/craft.hpp"
#include "lights/dmx/input.hpp"
#include "lights/dmx/listeners.hpp"
#include "lights/dmx/manual_clock.hpp"
#include "lights/dmx/packets.hpp"
#include "lights/dmx/poll_answer.hpp"
#include "platform/udp_socket.hpp"

namespace tarnis::lights::dmx {
namespace {

using Bytes = std::vector<std::uint8_t>;
using platform::Ipv4Endpoint;
using platform::ipv4;
using platform::UdpSocket;

constexpr std::uint32_t kLocalhost = ipv4(127, 0, 0, 1);

class DmxNet : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!dmx_net::private_network_ready()) GTEST_SKIP() << "no private network namespace";
  }
  // Cards go with their test, so the tests also run one after another in
  // one program (and namespace).
  void TearDown() override {
    for (const std::string& name : cards_) dmx_net::run({"ip", "link", "del", name});
  }

  bool add_card(const std::string& name, const std::string& address_cidr) {
    cards_.push_back(name);
    return dmx_net::add_card(name, address_cidr);
  }

  // Waits for something the listener threads do on their own time; the
  // bound only ends a wait for what never comes, on however loaded a machine.
  static bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  static void wait_listening(const DmxInput& input) {
    ASSERT_TRUE(eventually([&] {
      bool ready = false;
      input.store().read([&](const DmxStoreContents& c, Instant) {
        ready = !c.artnet_status.empty() && !c.sacn_status.empty();
      });
      return ready;
    }));
  }

  static std::string sacn_status(const DmxInput& input) {
    std::string text;
    input.store().read([&](const DmxStoreContents& c, Instant) { text = c.sacn_status.message; });
    return text;
  }

  static UdpSocket socket_at(Ipv4Endpoint at) {
    auto s = UdpSocket::bind(at, platform::BindOptions{true, true, std::nullopt});
    EXPECT_TRUE(s.ok()) << platform::ipv4_text(at.address) << ":" << at.port << " "
                        << (s.ok() ? "" : s.error().text());
    return std::move(s).value();
  }

  // Every datagram that arrives until `quiet` passes without one.
  static std::vector<Bytes> drain(const UdpSocket& s, std::chrono::milliseconds quiet) {
    std::vector<Bytes> out;
    Bytes buffer(2048);
    while (const auto got = s.receive(buffer, quiet)) out.emplace_back(buffer.begin(), buffer.begin() + got->size);
    return out;
  }

  // The datagrams at `s`: `expected` of them as they come (3 s at most), and
  // any surplus that follows within a few milliseconds.
  static std::vector<Bytes> collect(const UdpSocket& s, std::size_t expected) {
    std::vector<Bytes> out;
    Bytes buffer(2048);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (out.size() < expected && std::chrono::steady_clock::now() < deadline) {
      if (const auto got = s.receive(buffer, std::chrono::milliseconds(50))) {
        out.emplace_back(buffer.begin(), buffer.begin() + got->size);
      }
    }
    for (Bytes& extra : drain(s, std::chrono::milliseconds(5))) out.push_back(std::move(extra));
    return out;
  }

  // The listener handles datagrams in order, and a datagram sent on this
  // machine is queued at its receiver before sendto returns: once a marker
  // packet is in the store, everything sent before it has been handled and
  // every reply to it is waiting in its socket.
  // `sent`: how many markers went out.
  static void sync_artnet(const DmxInput& input, const UdpSocket& from, std::uint8_t marker, int& sent) {
    const std::uint8_t data[2] = {marker, 0};  // Art-Net carries an even count
    int polls = 0;
    sent = 0;
    ASSERT_TRUE(eventually([&] {
      // Sent again now and then: the listener's queue may be full of the
      // replies it sent to this machine's own port 6454.
      if (polls++ % 50 == 0) sent += from.send_to(craft::art_dmx(0x7f, 0xfe, data), {kLocalhost, ARTNET_PORT}).ok();
      const auto snap = input.store().snapshot();
      const auto it = snap.find(0x7fff);
      return it != snap.end() && it->second[0] == marker;
    }));
  }

  static void multicast_from(const UdpSocket& s, std::uint32_t interface_address) {
    in_addr addr{};
    addr.s_addr = htonl(interface_address);
    ASSERT_EQ(::setsockopt(s.handle(), IPPROTO_IP, IP_MULTICAST_IF, &addr, sizeof addr), 0);
  }

  std::vector<std::string> cards_;
};

TEST_F(DmxNet, CraftedPacketsReachTheStore) {
  const DmxInput input = DmxInput::start(true, true, true, {1, 2});
  wait_listening(input);
  const UdpSocket console = socket_at({kLocalhost, 0});
  ASSERT_TRUE(console.send_to(craft::art_dmx(0, 0, craft::ramp(512, 10)), {kLocalhost, ARTNET_PORT}).ok());
  ASSERT_TRUE(console.send_to(craft::sacn({.universe = 2, .priority = 120}, craft::ramp(100, 50)),
                              {kLocalhost, SACN_PORT}).ok());
  // Malformed datagrams on both ports are dropped without a trace.
  ASSERT_TRUE(console.send_to(Bytes(3, 0xff), {kLocalhost, ARTNET_PORT}).ok());
  ASSERT_TRUE(console.send_to(Bytes(2000, 0x41), {kLocalhost, SACN_PORT}).ok());
  ASSERT_TRUE(eventually([&] { return input.store().snapshot().size() == 2; }));
  const DmxSnapshot snap = input.store().snapshot();
  EXPECT_EQ(snap.at(1)[0], 10);
  EXPECT_EQ(snap.at(1)[511], static_cast<std::uint8_t>(10 + 511));
  EXPECT_EQ(snap.at(2)[99], static_cast<std::uint8_t>(50 + 99));
  EXPECT_EQ(snap.at(2)[100], 0);
  const std::string status = status_text(input.store());
  EXPECT_TRUE(status.starts_with("Art-Net: nghe cổng 6454 · sACN: nghe cổng 5568")) << status;
  EXPECT_TRUE(status.ends_with(" · đang nhận 2 universe (1\u20132) từ Art-Net 127.0.0.1, sACN 127.0.0.1")) << status;

  // The sACN sender ends its stream: universe 2 leaves at once.
  ASSERT_TRUE(console.send_to(craft::sacn({.universe = 2, .priority = 120, .options = 0x40}, craft::ramp(100)),
                              {kLocalhost, SACN_PORT}).ok());
  ASSERT_TRUE(eventually([&] { return input.store().snapshot().count(2) == 0; }));
  EXPECT_EQ(input.store().snapshot().count(1), 1u);
}

// Consoles send their universes spread over the frame or all at once, and
// switch between the two: runs of single packets (long enough for the
// listeners to stop asking for batches) alternate with bursts of random
// length on both protocols, and after every phase each universe shows the
// last value sent to it.
TEST_F(DmxNet, SpreadPacketsAndBurstsAlternateWithoutLoss) {
  constexpr std::uint16_t kUniverses = 32;  // 1..16 over Art-Net, 17..32 over sACN
  std::vector<std::uint16_t> wanted(kUniverses);
  std::iota(wanted.begin(), wanted.end(), std::uint16_t{1});
  const DmxInput input = DmxInput::start(true, true, true, wanted);
  wait_listening(input);
  const UdpSocket console = socket_at({kLocalhost, 0});
  std::mt19937 random(91);
  std::vector<std::uint32_t> last(kUniverses + 1, 0);
  std::uint32_t value = 0;
  const auto send = [&](std::uint16_t u) {
    ++value;
    const Bytes data{static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                     static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    const bool artnet = u <= kUniverses / 2;
    // Art-Net port-address 0 is universe 1 here.
    const Bytes packet = artnet ? craft::art_dmx(0, static_cast<std::uint8_t>(u - 1), data)
                                : craft::sacn({.universe = u}, data);
    ASSERT_TRUE(console.send_to(packet, {kLocalhost, artnet ? ARTNET_PORT : SACN_PORT}).ok());
    last[u] = value;
  };
  const auto all_last = [&] {
    const DmxSnapshot snap = input.store().snapshot();
    for (std::uint16_t u = 1; u <= kUniverses; ++u) {
      const auto it = snap.find(u);
      if (it == snap.end()) return false;
      const std::uint32_t shown = (std::uint32_t{it->second[0]} << 24) | (std::uint32_t{it->second[1]} << 16) |
                                  (std::uint32_t{it->second[2]} << 8) | it->second[3];
      if (shown != last[u]) return false;
    }
    return true;
  };
  for (int phase = 0; phase < 6; ++phase) {
    SCOPED_TRACE(testing::Message() << "phase " << phase);
    if (phase % 2 == 0) {
      // Spread: each packet is handled before the next one comes.
      for (int i = 0; i < 600; ++i) {
        send(static_cast<std::uint16_t>(i % kUniverses + 1));
        std::this_thread::sleep_for(std::chrono::microseconds(150));
      }
    } else {
      const int length = std::uniform_int_distribution<int>(kUniverses, 8 * kUniverses)(random);
      for (int i = 0; i < length; ++i) send(static_cast<std::uint16_t>(i % kUniverses + 1));
    }
    EXPECT_TRUE(eventually(all_last));
  }
}

// A batch takes what is queued, each datagram cut to its slot.
TEST_F(DmxNet, BatchReceiveCutsLongDatagrams) {
  const UdpSocket receiver = socket_at({kLocalhost, 7000});
  const UdpSocket sender = socket_at({kLocalhost, 0});
  for (const std::size_t size : {3000u, 10u, 2048u}) {
    ASSERT_TRUE(sender.send_to(Bytes(size, static_cast<std::uint8_t>(size)), {kLocalhost, 7000}).ok());
  }
  Bytes storage(4 * 2048);
  std::array<platform::Datagram, 4> got{};
  const auto count = receiver.receive_batch(storage, 2048, got, std::chrono::milliseconds(1000));
  ASSERT_TRUE(count.ok());
  ASSERT_EQ(*count, 3u);
  EXPECT_EQ(got[0].size, 2048u);
  EXPECT_EQ(got[1].size, 10u);
  EXPECT_EQ(got[2].size, 2048u);
  EXPECT_EQ(storage[2047], static_cast<std::uint8_t>(3000));
  EXPECT_EQ(storage[2048], 10);
  EXPECT_EQ(got[0].from.address, kLocalhost);
}

// The waiting receive: one or several datagrams per call, cut as the other
// receive cuts them, its own time-out, and a shutdown from another thread
// ends a receive that is waiting.
TEST_F(DmxNet, BlockingReceiveTakesCutsTimesOutAndIsEnded) {
  auto bound = platform::UdpSocket::bind({kLocalhost, 7001}, platform::BindOptions{true, true,
                                                                                   std::chrono::milliseconds(50)});
  ASSERT_TRUE(bound.ok());
  const UdpSocket& receiver = *bound;
  const UdpSocket sender = socket_at({kLocalhost, 0});
  Bytes storage(4 * 2048);
  std::array<platform::Datagram, 4> got{};
  for (const std::size_t ask : {1u, 4u}) {
    for (const std::size_t size : {3000u, 10u, 2048u}) {
      ASSERT_TRUE(sender.send_to(Bytes(size, static_cast<std::uint8_t>(size)), {kLocalhost, 7001}).ok());
    }
    const std::uint8_t marks[3] = {static_cast<std::uint8_t>(3000), 10, static_cast<std::uint8_t>(2048)};
    std::vector<std::size_t> sizes;
    while (sizes.size() < 3) {
      const auto count = receiver.receive_batch_blocking(storage, 2048, std::span(got).first(ask),
                                                         std::chrono::milliseconds(1000));
      ASSERT_TRUE(count.ok()) << ask;
      ASSERT_LE(*count, ask);
      for (std::size_t i = 0; i < *count; ++i) {
        EXPECT_EQ(storage[i * 2048], marks[sizes.size()]);
        sizes.push_back(got[i].size);
        EXPECT_EQ(got[i].from.address, kLocalhost);
      }
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{2048u, 10u, 2048u})) << ask;
  }
  const auto start = std::chrono::steady_clock::now();
  const auto none = receiver.receive_batch_blocking(storage, 2048, got, std::chrono::milliseconds(1000));
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), platform::ReceiveEnd::TimedOut);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));  // the socket's own 50 ms

  if (!platform::kShutdownEndsReceive) return;
  ReceiveInterrupt interrupt;
  interrupt.attach(&receiver);
  std::atomic<bool> ended{false};
  std::jthread waiter([&] {
    for (int i = 0; i < 200 && !ended.load(); ++i) {
      const auto r = receiver.receive_batch_blocking(storage, 2048, got, std::chrono::milliseconds(1000));
      if (r.ok() && *r > 0 && got[0].size == 0) ended = true;  // shut down: empty datagrams
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  interrupt.interrupt();
  waiter.join();
  EXPECT_TRUE(ended.load());
  interrupt.detach(&receiver);
}

TEST_F(DmxNet, ArtnetOnSacnOff) {
  const DmxInput input = DmxInput::start(true, false, true, {});
  wait_listening(input);
  EXPECT_EQ(status_text(input.store()), "Art-Net: nghe cổng 6454 · sACN: tắt · chưa nhận DMX");
}

// Answers go to the poller at 6454, to its own port when that differs, and
// the broadcast copy only because these pollers are on this machine.
TEST_F(DmxNet, PollsAreAnsweredAsRuled) {
  // A card and a default route let the broadcast copy leave, and come back.
  ASSERT_TRUE(add_card("card0", "10.77.5.1/24"));
  ASSERT_TRUE(dmx_net::run({"ip", "route", "add", "default", "dev", "card0"}));
  test::ManualClock clock;
  const DmxInput input = DmxInput::start(true, false, true, {1, 2, 17}, clock.source());
  wait_listening(input);
  const UdpSocket a = socket_at({ipv4(127, 0, 0, 2), ARTNET_PORT});
  const UdpSocket b_art = socket_at({ipv4(127, 0, 0, 3), ARTNET_PORT});
  const UdpSocket b = socket_at({ipv4(127, 0, 0, 3), 50000});
  const UdpSocket broadcast = socket_at({0xffffffffu, ARTNET_PORT});
  ASSERT_TRUE(a.send_to(craft::art_poll(), {kLocalhost, ARTNET_PORT}).ok());
  ASSERT_TRUE(b.send_to(craft::art_poll(10), {kLocalhost, ARTNET_PORT}).ok());

  const std::vector<Bytes> to_a = collect(a, 3);
  const std::vector<Bytes> to_b_art = collect(b_art, 3);
  const std::vector<Bytes> to_b = collect(b, 3);
  const std::vector<Bytes> to_all = collect(broadcast, 6);
  EXPECT_EQ(to_a.size(), 3u);
  EXPECT_EQ(to_b_art.size(), 3u);
  EXPECT_EQ(to_b.size(), 3u);
  EXPECT_EQ(to_all.size(), 6u);
  const std::uint8_t sw_out[] = {0, 1, 0};
  const std::uint8_t sub_switch[] = {0, 0, 1};
  for (std::size_t i = 0; i < to_a.size(); ++i) {
    ASSERT_EQ(to_a[i].size(), kPollReplyBytes);
    EXPECT_EQ(to_a[i][9], 0x21);
    EXPECT_EQ(to_a[i][10], 127);  // the address facing the poller
    EXPECT_EQ(to_a[i][19], sub_switch[i]);
    EXPECT_EQ(to_a[i][190], sw_out[i]);
    EXPECT_EQ(to_a[i][211], i + 1);
    EXPECT_EQ(to_b[i], to_b_art[i]);
  }
}

TEST_F(DmxNet, PollFloodsAreLimited) {
  ASSERT_TRUE(add_card("card0", "10.77.5.1/24"));
  ASSERT_TRUE(dmx_net::run({"ip", "route", "add", "default", "dev", "card0"}));
  test::ManualClock clock;  // stands still: every poll falls in the same second
  std::vector<std::uint16_t> wanted;
  for (std::uint16_t u = 1; u <= 64; ++u) wanted.push_back(u);
  const DmxInput input = DmxInput::start(true, false, true, wanted, clock.source());
  wait_listening(input);
  const UdpSocket console = socket_at({kLocalhost, 0});

  // Ten polls in a moment from one address and port: one answer; the same
  // address from another port is the same poller, not answered again.
  const UdpSocket first = socket_at({ipv4(127, 0, 0, 4), 40000});
  const UdpSocket second = socket_at({ipv4(127, 0, 0, 4), 40001});
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(first.send_to(craft::art_poll(), {kLocalhost, ARTNET_PORT}).ok());
  ASSERT_TRUE(second.send_to(craft::art_poll(), {kLocalhost, ARTNET_PORT}).ok());
  int markers_sent = 0;
  sync_artnet(input, console, 1, markers_sent);
  EXPECT_EQ(collect(first, 64).size(), 64u);
  EXPECT_EQ(collect(second, 1).size(), 0u);

  // The next second is fresh: 200 pollers from port 40000 then get one
  // answer between them (64 × 3 datagrams; two would pass the share of the
  // budget that pollers at other ports than 6454 may spend).
  clock.advance(1.0);
  const std::uint64_t sent_before = dmx_net::udp_out_datagrams();
  std::vector<UdpSocket> pollers;
  for (std::uint32_t p = 0; p < 200; ++p) {
    pollers.push_back(socket_at({ipv4(127, 0, 1, 1) + p, 40000}));
    ASSERT_TRUE(pollers.back().send_to(craft::art_poll(), {kLocalhost, ARTNET_PORT}).ok());
  }
  sync_artnet(input, console, 2, markers_sent);
  const std::uint64_t replies = dmx_net::udp_out_datagrams() - sent_before - 200 - markers_sent;
  // One poller gets 64 replies; which one is the listener's business.
  std::vector<std::size_t> received(pollers.size(), 0);
  const auto total = [&] { return std::accumulate(received.begin(), received.end(), std::size_t{0}); };
  EXPECT_TRUE(eventually([&] {
    for (std::size_t p = 0; p < pollers.size(); ++p) received[p] += drain(pollers[p], std::chrono::milliseconds(0)).size();
    return total() >= 64;
  }));
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  for (std::size_t p = 0; p < pollers.size(); ++p) received[p] += drain(pollers[p], std::chrono::milliseconds(0)).size();
  const auto answered = static_cast<std::size_t>(std::count(received.begin(), received.end(), 64u));
  EXPECT_EQ(total(), 64u);
  EXPECT_LE(replies, kOtherPollersBudget);
  EXPECT_EQ(replies, 64u * 3);
  EXPECT_EQ(answered, 1u);
}

// Hosts polling five times a second each from eight rotating ports, and a
// console polling from port 6454 every 2.5 s: the console gets every answer,
// and each host at most one a second. Ten seconds on the listener's clock.
TEST_F(DmxNet, ConsoleIsAnsweredThroughAPortRotatingFlood) {
  test::ManualClock clock;
  // 40 universes: an answer to a host costs 120 datagrams (its port, 6454
  // and the broadcast copy), so four answers to one host would leave no room
  // for the console's 80.
  std::vector<std::uint16_t> wanted;
  for (std::uint16_t u = 1; u <= 40; ++u) wanted.push_back(u);
  const DmxInput input = DmxInput::start(true, false, true, wanted, clock.source());
  wait_listening(input);
  const UdpSocket marker = socket_at({kLocalhost, 0});
  const UdpSocket console = socket_at({ipv4(127, 0, 0, 6), ARTNET_PORT});
  constexpr int kHosts = 4;
  std::vector<std::vector<UdpSocket>> hosts(kHosts);
  for (int h = 0; h < kHosts; ++h) {
    for (std::uint16_t port = 40000; port < 40008; ++port) {
      hosts[h].push_back(socket_at({ipv4(127, 0, 0, 10) + static_cast<std::uint32_t>(h), port}));
    }
  }
  int markers_sent = 0;
  int console_polls = 0;
  for (int step = 0; step < 100; ++step) {  // 0.1 s apart
    if (step % 2 == 0) {
      for (auto& ports : hosts) {
        ASSERT_TRUE(ports[(step / 2) % ports.size()].send_to(craft::art_poll(), {kLocalhost, ARTNET_PORT}).ok());
      }
    }
    if (step % 25 == 24) {  // late in its second, after the hosts
      ASSERT_TRUE(console.send_to(craft::art_poll(), {kLocalhost, ARTNET_PORT}).ok());
      ++console_polls;
    }
    sync_artnet(input, marker, static_cast<std::uint8_t>(step + 1), markers_sent);
    clock.advance(0.1);
  }
  EXPECT_EQ(collect(console, 40u * console_polls).size(), 40u * console_polls);
  for (int h = 0; h < kHosts; ++h) {
    std::size_t got = 0;
    for (const UdpSocket& port : hosts[h]) got += drain(port, std::chrono::milliseconds(5)).size();
    EXPECT_LE(got, 40u * 10) << "host " << h;
  }
}

TEST_F(DmxNet, MulticastOnTwoCards) {
  ASSERT_TRUE(add_card("card0", "10.77.1.1/24"));
  ASSERT_TRUE(add_card("card1", "10.77.2.1/24"));
  const DmxInput input = DmxInput::start(false, true, true, {1, 2});
  ASSERT_TRUE(eventually([&] { return sacn_status(input).find('(') != std::string::npos; }));
  EXPECT_EQ(sacn_status(input), "sACN: nghe cổng 5568 (multicast trên 2 card mạng)");
  auto groups = dmx_net::igmp_groups();
  for (const char* card : {"card0", "card1"}) {
    EXPECT_EQ(groups[card].count(ipv4(239, 255, 0, 1)), 1u) << card;
    EXPECT_EQ(groups[card].count(ipv4(239, 255, 0, 2)), 1u) << card;
  }
  std::size_t memberships = 0;
  for (const auto& [card, joined] : groups) {
    for (const std::uint32_t g : joined) memberships += (g >> 16) == 0xefff;
  }
  EXPECT_EQ(memberships, 4u);
}

// Past Linux's 20 memberships per socket, and data on a group joined through
// a membership-only socket still reaches the bound socket.
TEST_F(DmxNet, FortyUniversesOnOneCardAllJoin) {
  ASSERT_TRUE(add_card("card0", "10.77.1.1/24"));
  std::vector<std::uint16_t> wanted;
  for (std::uint16_t u = 1; u <= 40; ++u) wanted.push_back(u);
  const DmxInput input = DmxInput::start(false, true, true, wanted);
  ASSERT_TRUE(eventually([&] { return sacn_status(input).find('(') != std::string::npos; }));
  EXPECT_EQ(sacn_status(input), "sACN: nghe cổng 5568 (multicast trên 1 card mạng)");
  EXPECT_EQ(dmx_net::igmp_groups()["card0"].size(), 40u + 1);  // and 224.0.0.1

  const UdpSocket console = socket_at({ipv4(10, 77, 1, 1), 0});
  multicast_from(console, ipv4(10, 77, 1, 1));
  for (const std::uint16_t u : {std::uint16_t{1}, std::uint16_t{40}}) {
    ASSERT_TRUE(console.send_to(craft::sacn({.universe = u}, craft::ramp(4, 7)), {sacn_group(u), SACN_PORT}).ok());
  }
  ASSERT_TRUE(eventually([&] { return input.store().snapshot().size() == 2; }));
}

// A card removed and made again with the same address (a cable pulled from
// a USB adapter and put back): within one join interval multicast arrives
// again and the status tells it, and the listener holds as many descriptors
// as before. 30 universes: past one socket's 20 memberships, so a
// membership-only socket comes and goes with the card.
TEST_F(DmxNet, MulticastComesBackWithItsCard) {
  const auto add_veth = [] {
    return dmx_net::run({"ip", "link", "add", "card0", "type", "veth", "peer", "name", "card0p"}) &&
           dmx_net::run({"ip", "link", "set", "card0p", "up"}) && dmx_net::run({"ip", "link", "set", "card0", "up"}) &&
           dmx_net::run({"ip", "addr", "add", "10.77.3.1/24", "dev", "card0"});
  };
  const auto descriptors = [] {
    const auto entries = std::filesystem::directory_iterator("/proc/self/fd");
    return std::distance(std::filesystem::begin(entries), std::filesystem::end(entries));
  };
  cards_.push_back("card0");
  ASSERT_TRUE(add_veth());
  test::ManualClock clock;
  std::vector<std::uint16_t> wanted(30);
  std::iota(wanted.begin(), wanted.end(), std::uint16_t{1});
  const DmxInput input = DmxInput::start(false, true, true, wanted, clock.source());
  const std::string on_card = "sACN: nghe cổng 5568 (multicast trên 1 card mạng)";
  const std::string unicast_only = "sACN: nghe cổng 5568 (chỉ unicast — không join được multicast)";
  ASSERT_TRUE(eventually([&] { return sacn_status(input) == on_card; })) << sacn_status(input);

  // Multicast from the card to universes 1 and 30, sent again every 20 ms
  // (at most 3 s) until both hold the new value.
  std::uint8_t value = 0;
  const auto multicast_arrives = [&] {
    const UdpSocket console = socket_at({ipv4(10, 77, 3, 1), 0});
    multicast_from(console, ipv4(10, 77, 3, 1));
    ++value;
    for (int attempt = 0; attempt < 150; ++attempt) {
      for (const std::uint16_t u : {std::uint16_t{1}, std::uint16_t{30}}) {
        (void)console.send_to(craft::sacn({.universe = u}, craft::ramp(4, value)), {sacn_group(u), SACN_PORT});
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      const DmxSnapshot snap = input.store().snapshot();
      if (snap.count(1) != 0 && snap.at(1)[0] == value && snap.count(30) != 0 && snap.at(30)[0] == value) return true;
    }
    return false;
  };
  ASSERT_TRUE(multicast_arrives());
  const auto joined_descriptors = descriptors();

  // Gone for a join interval, then back: unicast only meanwhile, with the
  // membership-only socket closed.
  ASSERT_TRUE(dmx_net::run({"ip", "link", "del", "card0"}));
  clock.advance(3.1);
  ASSERT_TRUE(eventually([&] { return sacn_status(input) == unicast_only; })) << sacn_status(input);
  EXPECT_LT(descriptors(), joined_descriptors);
  ASSERT_TRUE(add_veth());
  clock.advance(3.1);
  EXPECT_TRUE(multicast_arrives());
  EXPECT_EQ(sacn_status(input), on_card);
  EXPECT_EQ(descriptors(), joined_descriptors);

  // Gone and back within one interval, twice: the same address, but a new
  // card each time.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(dmx_net::run({"ip", "link", "del", "card0"}));
    ASSERT_TRUE(add_veth());
    clock.advance(3.1);
    EXPECT_TRUE(multicast_arrives()) << "round " << round;
    EXPECT_EQ(sacn_status(input), on_card);
    EXPECT_EQ(dmx_net::igmp_groups()["card0"].size(), 30u + 1);  // and 224.0.0.1
    EXPECT_EQ(descriptors(), joined_descriptors) << "round " << round;
  }
}

TEST_F(DmxNet, MembershipsAreCapped) {
  for (int card = 0; card < 5; ++card) {
    ASSERT_TRUE(add_card("card" + std::to_string(card), "10.77." + std::to_string(card + 1) + ".1/24"));
  }
  std::vector<std::uint16_t> wanted;
  for (std::uint16_t u = 1; u <= 300; ++u) wanted.push_back(u);  // the first 256 are joined
  const DmxInput input = DmxInput::start(false, true, true, wanted);
  ASSERT_TRUE(eventually([&] { return sacn_status(input).find('(') != std::string::npos; }));
  EXPECT_EQ(sacn_status(input), "sACN: nghe cổng 5568 (multicast 1024/1280 nhóm, 5 card mạng)");
  std::size_t memberships = 0;
  for (const auto& [card, joined] : dmx_net::igmp_groups()) {
    for (const std::uint32_t g : joined) memberships += (g >> 16) == 0xefff;
  }
  EXPECT_EQ(memberships, kMaxMemberships);
}

TEST_F(DmxNet, PortHeldWithoutReuse) {
  const auto holder = UdpSocket::bind({0, ARTNET_PORT}, platform::BindOptions{false, false, std::nullopt});
  ASSERT_TRUE(holder.ok());
  const DmxInput input = DmxInput::start(true, false, true, {});
  wait_listening(input);
  const std::string status = status_text(input.store());
  const std::string expected = "Art-Net: không mở được cổng 6454 (" + std::system_category().message(EADDRINUSE) + ")";
  EXPECT_TRUE(status.starts_with(expected + " · sACN: tắt")) << status;
}

// Dropping an input joins its threads and closes every socket it held: the
// ports bind again without address reuse, and its memberships are gone.
TEST_F(DmxNet, DroppedInputFreesItsPortsAtOnce) {
  ASSERT_TRUE(add_card("card0", "10.77.1.1/24"));
  std::vector<std::uint16_t> wanted;
  for (std::uint16_t u = 1; u <= 30; ++u) wanted.push_back(u);
  {
    const DmxInput input = DmxInput::start(true, true, true, wanted);
    ASSERT_TRUE(eventually([&] { return dmx_net::igmp_groups()["card0"].size() == 31; }));
  }
  const platform::BindOptions exclusive{false, false, std::nullopt};
  EXPECT_TRUE(UdpSocket::bind({0, ARTNET_PORT}, exclusive).ok());
  EXPECT_TRUE(UdpSocket::bind({0, SACN_PORT}, exclusive).ok());
  EXPECT_EQ(dmx_net::igmp_groups()["card0"].size(), 1u);

  // A replacement input started at once listens again.
  const DmxInput next = DmxInput::start(true, true, true, wanted);
  wait_listening(next);
  EXPECT_TRUE(status_text(next.store()).starts_with("Art-Net: nghe cổng 6454 · sACN: nghe cổng 5568")) << status_text(next.store());
}

// A console holding a static look repeats its universe only every 4 s (the
// Art-Net keep-alive): the real listener keeps it recent between repeats.
// The store's clock is the test's, so 20 s of show take no 20 s of test; the
// clock stands still until each repeat has been stored.
TEST_F(DmxNet, ArtnetKeepAliveKeepsTheUniverse) {
  test::ManualClock clock;
  const DmxInput input = DmxInput::start(true, false, false, {5}, clock.source());
  wait_listening(input);
  const UdpSocket console = socket_at({kLocalhost, 0});
  const Bytes look = craft::ramp(512, 3);
  const auto stored_now = [&] {
    bool now = false;
    input.store().read([&](const DmxStoreContents& c, Instant at) {
      const auto it = c.universes.find(5);
      now = it != c.universes.end() && it->second.time == at;
    });
    return now;
  };
  constexpr int kRepeatTicks = 40;  // 4.0 s in ticks of 0.1 s
  constexpr int kLastTick = 200;    // 20 s
  for (int tick = 0; tick <= kLastTick + 45; ++tick) {
    clock.set(tick * 0.1);
    if (tick <= kLastTick && tick % kRepeatTicks == 0) {
      ASSERT_TRUE(console.send_to(craft::art_dmx(0, 5, look), {kLocalhost, ARTNET_PORT}).ok());
      ASSERT_TRUE(eventually(stored_now)) << "repeat at " << tick * 0.1;
    }
    const bool expected = tick < kLastTick + 45;  // gone 4.5 s after the last repeat
    ASSERT_EQ(input.store().recent_universe(kTakeOverSeconds), expected) << "at " << tick * 0.1;
    ASSERT_EQ(input.store().snapshot().count(5), expected ? 1u : 0u) << "at " << tick * 0.1;
  }
}

// Most consoles' first universe is port-address 0:0:0; numbering from 1 it
// is dropped, and the status says what to switch on.
TEST_F(DmxNet, IgnoredZeroPortAddressShowsInTheStatus) {
  test::ManualClock clock;
  const DmxInput input = DmxInput::start(true, false, false, {}, clock.source());
  wait_listening(input);
  const UdpSocket console = socket_at({kLocalhost, 0});
  const std::string note = " · nhận 0:0:0 nhưng đang bỏ qua (bật \"Universe 1 = Art-Net 0:0:0\")";
  const std::string noted = "Art-Net: nghe cổng 6454" + note + " · sACN: tắt · chưa nhận DMX";
  const std::string plain = "Art-Net: nghe cổng 6454 · sACN: tắt · chưa nhận DMX";
  const auto send_zero = [&] {
    ASSERT_TRUE(console.send_to(craft::art_dmx(0, 0, craft::ramp(8)), {kLocalhost, ARTNET_PORT}).ok());
  };

  send_zero();
  ASSERT_TRUE(eventually([&] { return status_text(input.store()) == noted; })) << status_text(input.store());
  EXPECT_TRUE(input.store().snapshot().empty());
  clock.advance(2.9);
  EXPECT_EQ(status_text(input.store()), noted);
  clock.advance(0.1);
  EXPECT_EQ(status_text(input.store()), plain);

  // Numbering switched on: no note, and the next packet is universe 1.
  send_zero();
  ASSERT_TRUE(eventually([&] { return status_text(input.store()) == noted; }));
  input.store().set_wanted({}, true);
  EXPECT_EQ(status_text(input.store()).find(note), std::string::npos);
  send_zero();
  ASSERT_TRUE(eventually([&] { return input.store().snapshot().count(1) == 1; }));
  EXPECT_EQ(status_text(input.store()).find(note), std::string::npos);
}

// With nothing patched no multicast group is joined, and the status says
// only unicast arrives; patching a universe joins its group at once (the
// store's clock stands still, so no periodic pass does it).
TEST_F(DmxNet, SacnWithNothingPatchedSaysUnicastOnly) {
  ASSERT_TRUE(add_card("card0", "10.77.3.1/24"));
  test::ManualClock clock;
  const DmxInput input = DmxInput::start(false, true, false, {}, clock.source());
  ASSERT_TRUE(eventually([&] { return !sacn_status(input).empty(); }));
  EXPECT_EQ(sacn_status(input), "sACN: nghe cổng 5568 (chưa có universe cần nghe: chỉ nhận unicast)");
  EXPECT_EQ(status_text(input.store()),
            "Art-Net: tắt · sACN: nghe cổng 5568 (chưa có universe cần nghe: chỉ nhận unicast) · chưa nhận DMX");
  const auto sacn_groups = [] {
    std::size_t n = 0;
    for (const auto& [card, joined] : dmx_net::igmp_groups()) {
      for (const std::uint32_t g : joined) n += (g >> 16) == 0xefff;
    }
    return n;
  };
  EXPECT_EQ(sacn_groups(), 0u);

  // Unicast still arrives.
  const UdpSocket console = socket_at({kLocalhost, 0});
  ASSERT_TRUE(console.send_to(craft::sacn({.universe = 3}, craft::ramp(4)), {kLocalhost, SACN_PORT}).ok());
  ASSERT_TRUE(eventually([&] { return input.store().snapshot().count(3) == 1; }));

  input.store().set_wanted({3}, false);
  ASSERT_TRUE(eventually([&] { return sacn_status(input) == "sACN: nghe cổng 5568 (multicast trên 1 card mạng)"; }))
      << sacn_status(input);
  EXPECT_EQ(dmx_net::igmp_groups()["card0"].count(ipv4(239, 255, 0, 3)), 1u);
  input.store().set_wanted({}, false);
  ASSERT_TRUE(eventually([&] { return sacn_status(input).find("chỉ nhận unicast") != std::string::npos; }))
      << sacn_status(input);
}

}  // namespace
}  // namespace tarnis::lights::dmx
