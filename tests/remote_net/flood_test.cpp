// A phone beside connection floods, on real sockets in the program's
// private network namespace. Each flood comes from loopback addresses
// (127/8 is all local), is bounded in count and time, and is lighter than
// the full-size runs of bench/viewer_flood. The phone is served when its
// head is whole at once: the page in a 200 answer, the viewer with its
// first "info" message, each within 3 s.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dmx_net/netns.hpp"
#include "remote/server.hpp"
#include "remote_net/flood.hpp"
#include "remote_net/net_clients.hpp"

namespace tarnis::remote {
namespace {

using test::Flood;
using test::FloodKind;
using test::FloodMs;
using test::FloodPlan;
using Clock = std::chrono::steady_clock;

constexpr std::uint16_t kPort = 8741;
constexpr const char* kKey = "abc234";
constexpr std::uint32_t kPhone = 0x7f00000au;     // 127.0.0.10
constexpr std::uint32_t kHosts = 0x7f000402u;     // 127.0.4.2 …
constexpr std::uint32_t kManyHosts = 0x7f010000u; // 127.1.0.0 …
// Threads of a full server: the accept thread, 64 connections and as many
// being evicted at most.
constexpr int kThreadBound = 1 + 2 * 64;
// What the server may add to the process's resident memory under a flood.
constexpr long kMemoryBoundKiB = 64 * 1024;

#define REQUIRE_NAMESPACE() \
  if (!dmx_net::private_network_ready()) GTEST_SKIP() << "no private network namespace"

RemoteServer start_server(ServerLimits limits = {}) {
  auto server = RemoteServer::start(kPort, kKey, {}, limits);
  if (!server) throw std::runtime_error(server.error().text());
  return std::move(*server);
}

FloodPlan plan(FloodKind kind, std::uint32_t first, std::uint32_t addresses, double per_second,
               std::size_t per_address = 16) {
  FloodPlan p;
  p.kind = kind;
  p.first_address = first;
  p.addresses = addresses;
  p.per_second = per_second;
  p.per_address_open = per_address;
  if (kind == FloodKind::UnreadPage) p.hold = FloodMs(1000);
  p.max_time = FloodMs(30000);
  p.max_connections = 20000;
  return p;
}

// Starts `flood`, waits until it has opened `warm` connections (the server
// full), then lets the phone try `tries` times; the phone's successes.
struct Served {
  int pages = 0;
  int views = 0;
};
Served phone_beside(const FloodPlan& flood_plan, int warm, bool page, std::uint32_t phone = kPhone, int tries = 10) {
  Flood flood(kPort, flood_plan);
  const Clock::time_point warm_by = Clock::now() + std::chrono::seconds(5);
  while (flood.opened() < warm && Clock::now() < warm_by) std::this_thread::sleep_for(FloodMs(10));
  EXPECT_GE(flood.opened(), warm) << "the flood never filled the server";
  Served served;
  for (int i = 0; i < tries; ++i) {
    if (page) served.pages += test::phone_page(kPort, phone);
    served.views += test::phone_view(kPort, kKey, phone);
    std::this_thread::sleep_for(FloodMs(50));
  }
  return served;
}

// 300 connections a second from 50 addresses, of each kind, and a drip
// that keeps 16 silent connections open from each of 4 addresses: the
// phone gets its page and its viewer in at least 9 of 10 tries, while the
// server's threads and memory stay bounded.
TEST(FloodNet, PhoneIsServedBesideFloods) {
  REQUIRE_NAMESPACE();
  struct Case {
    const char* name;
    FloodPlan plan;
    int warm;  // connections opened before the phone tries
  };
  const Case cases[] = {
      {"wrong keys", plan(FloodKind::WrongKey, kHosts, 50, 300), 300},
      {"40-byte heads", plan(FloodKind::Partial, kHosts, 50, 300), 300},
      {"unread pages", plan(FloodKind::UnreadPage, kHosts, 50, 300), 300},
      {"silence", plan(FloodKind::Silent, kHosts, 50, 300), 300},
      {"drip from 4 addresses", plan(FloodKind::Silent, 0x7f000002u, 4, 300), 64},
  };
  for (const Case& c : cases) {
    RemoteServer server = start_server();
    test::ServerWatch watch;
    const Served served = phone_beside(c.plan, c.warm, true);
    EXPECT_GE(served.pages, 9) << c.name;
    EXPECT_GE(served.views, 9) << c.name;
    EXPECT_LE(watch.peak_threads(), kThreadBound) << c.name;
    EXPECT_LT(watch.peak_rss_kib() - watch.start_rss_kib(), kMemoryBoundKiB) << c.name;
  }
}

// Wrong keys from thousands of distinct addresses, one connection each, at
// 830 a second: the phone's viewer is served.
TEST(FloodNet, ManyAddressesWithWrongKeys) {
  REQUIRE_NAMESPACE();
  RemoteServer server = start_server();
  test::ServerWatch watch;
  FloodPlan many = plan(FloodKind::WrongKey, kManyHosts, 4000, 830, 1);
  const Served served = phone_beside(many, 830, false);
  EXPECT_GE(served.views, 9);
  EXPECT_LE(watch.peak_threads(), kThreadBound);
  EXPECT_LT(watch.peak_rss_kib() - watch.start_rss_kib(), kMemoryBoundKiB);
}

// Sixteen silent connections from the phone's own address (one NAT), each
// replaced as soon as the server closes it: the phone is served.
TEST(FloodNet, PhoneBehindANatFullOfSilentConnections) {
  REQUIRE_NAMESPACE();
  RemoteServer server = start_server();
  const Served served = phone_beside(plan(FloodKind::Silent, kPhone, 1, 100), 16, true);
  EXPECT_GE(served.pages, 9);
  EXPECT_GE(served.views, 9);
}

// Floods of part heads that keep each of their own younger than a slow
// phone's: 300 and 600 a second from 32, 64 and 512 addresses, and 20 a
// second from the phone's own address (a NAT). Ten phones at once, each
// sending its head in pieces over 4 s (from ten addresses, or all from the
// NAT's one), are served in at least 9 of 10 tries, while the server's
// threads and memory stay bounded.
TEST(FloodNet, SlowPhoneIsServedBesidePartHeadFloods) {
  REQUIRE_NAMESPACE();
  struct Case {
    const char* name;
    FloodPlan plan;
    bool behind_nat;
  };
  // Each flood host keeps as many open as it likes: the server alone decides.
  const Case cases[] = {
      {"300/s from 32 addresses", plan(FloodKind::Partial, kHosts, 32, 300, 4096), false},
      {"600/s from 64 addresses", plan(FloodKind::Partial, kHosts, 64, 600, 4096), false},
      {"600/s from 512 addresses", plan(FloodKind::Partial, kManyHosts, 512, 600, 4096), false},
      {"20/s from the phone's address", plan(FloodKind::Partial, kPhone, 1, 20, 4096), true},
  };
  for (const Case& c : cases) {
    RemoteServer server = start_server();
    test::ServerWatch watch;
    Flood flood(kPort, c.plan);
    // Three seconds in: the flood holds heads of every age it keeps.
    const Clock::time_point warm_by = Clock::now() + std::chrono::seconds(5);
    const int warm = static_cast<int>(c.plan.per_second * 3);
    while (flood.opened() < warm && Clock::now() < warm_by) std::this_thread::sleep_for(FloodMs(10));
    EXPECT_GE(flood.opened(), warm) << c.name;
    std::atomic<int> served{0};
    {
      std::vector<std::jthread> phones;
      for (std::uint32_t i = 0; i < 10; ++i) {
        const std::uint32_t from = c.behind_nat ? kPhone : kPhone + 1 + i;
        phones.emplace_back([&, from] { served += test::phone_slow_view(kPort, kKey, from, FloodMs(4000)); });
      }
    }
    std::printf("%-32s phone served %d of 10; flood opened %d; peak threads %d; memory +%ld KiB\n", c.name,
                served.load(), flood.opened(), watch.peak_threads(), watch.peak_rss_kib() - watch.start_rss_kib());
    EXPECT_GE(served.load(), 9) << c.name;
    EXPECT_LE(watch.peak_threads(), kThreadBound) << c.name;
    EXPECT_LT(watch.peak_rss_kib() - watch.start_rss_kib(), kMemoryBoundKiB) << c.name;
  }
}

// A head may take up to 5 s while the server has room: viewers whose whole
// heads come 1.1 s and 4.5 s after they connect are served.
TEST(FloodNet, SlowHeadHasItsTimeWhileThereIsRoom) {
  REQUIRE_NAMESPACE();
  RemoteServer server = start_server();
  bool late = false;
  std::jthread later([&] { late = test::phone_late_view(kPort, kKey, kPhone + 1, FloodMs(4500)); });
  EXPECT_TRUE(test::phone_late_view(kPort, kKey, kPhone, FloodMs(1100)));
  later.join();
  EXPECT_TRUE(late);
}

// When no room is left for waiting heads, a slow one goes first: with room
// for four, a head still unfinished after 1.2 s is closed for a new
// connection, while the younger silent ones stay and the phone is served.
TEST(FloodNet, SlowHeadGoesFirstWhenFull) {
  REQUIRE_NAMESPACE();
  ServerLimits limits;
  limits.waiting = 4;
  RemoteServer server = start_server(limits);
  test::RawClient slow(kPort, "127.0.0.40");
  ASSERT_TRUE(slow.send(test::ws_head(kKey).substr(0, 40)));
  std::this_thread::sleep_for(FloodMs(1200));
  std::vector<std::unique_ptr<test::RawClient>> young;
  for (int i = 0; i < 3; ++i) {
    young.push_back(std::make_unique<test::RawClient>(kPort, "127.0.0." + std::to_string(41 + i)));
    ASSERT_TRUE(young.back()->connected());
  }
  std::this_thread::sleep_for(FloodMs(100));  // all four wait: the table is full
  EXPECT_TRUE(test::phone_view(kPort, kKey, kPhone));
  bool closed = false;
  EXPECT_EQ(slow.read_all(FloodMs(1000), &closed), "");
  EXPECT_TRUE(closed);
  for (auto& client : young) {
    EXPECT_EQ(client->read_all(FloodMs(50), &closed), "");
    EXPECT_FALSE(closed);
  }
}

}  // namespace
}  // namespace tarnis::remote
