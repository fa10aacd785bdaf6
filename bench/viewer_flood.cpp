// A phone beside connection floods: how often its page and its viewer are
// served within 3 s, with the server's thread and memory peaks and the
// accept thread's CPU time. Runs in a private network namespace of its own
// (as root), where every 127/8 address is a host.
//
//   viewer_flood [--tries N] [--only NAME]
//
// Each flood runs at its full size: 300 connections a second from 50
// addresses (wrong keys, 40-byte partial heads, the page asked and never
// read, silence), a drip of 16 silent connections from each of 4
// addresses, 30,000 distinct addresses with wrong keys at 830 a second,
// 16 silent connections from the phone's own address, a phone whose head
// comes 1.1 s after it connects (no flood), and a phone whose head comes
// in pieces over 4 s beside part heads at 300 a second from 32 addresses,
// 600 from 64 and from 512, and 20 from its own address.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "bench_util.hpp"
#include "dmx_net/netns.hpp"
#include "platform/file_budget.hpp"
#include "remote/server.hpp"
#include "remote_net/flood.hpp"

namespace {

using namespace tarnis;
using remote::test::Flood;
using remote::test::FloodKind;
using remote::test::FloodMs;
using remote::test::FloodPlan;
using Clock = std::chrono::steady_clock;

constexpr std::uint16_t kPort = 8731;
constexpr const char* kKey = "abc234";
constexpr std::uint32_t kPhone = 0x7f00000au;  // 127.0.0.10

struct Scenario {
  const char* name;
  std::optional<FloodPlan> plan;
  bool page = true;                          // the page is tried, besides the viewer
  std::optional<FloodMs> late;               // the viewer's head comes this late
  std::optional<FloodMs> slow;               // the viewer's head comes in pieces over this long
  std::uint32_t phone = kPhone;
  double seconds = 12;  // the flood's length; the tries are spread over it after 2 s
};

FloodPlan plan(FloodKind kind, std::uint32_t first, std::uint32_t addresses, double per_second,
               std::size_t per_address = 16) {
  FloodPlan p;
  p.kind = kind;
  p.first_address = first;
  p.addresses = addresses;
  p.per_second = per_second;
  p.per_address_open = per_address;
  if (kind == FloodKind::UnreadPage) p.hold = FloodMs(1000);
  p.max_time = FloodMs(120000);
  p.max_connections = 200000;
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  int tries = 10;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--tries") == 0 && i + 1 < argc) tries = std::atoi(argv[++i]);
    if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) only = argv[++i];
  }
  (void)platform::raise_file_limit();  // as the program does at start
  if (auto entered = dmx_net::enter_private_network(); !entered) {
    std::fprintf(stderr, "no private network namespace: %s\n", entered.error().text().c_str());
    return 1;
  }
  const std::uint32_t hosts50 = 0x7f000402u;     // 127.0.4.2 …
  const std::uint32_t hosts30k = 0x7f010000u;    // 127.1.0.0 …
  Scenario wrong{"wrong_keys_50", plan(FloodKind::WrongKey, hosts50, 50, 300)};
  Scenario partial{"partial_heads_50", plan(FloodKind::Partial, hosts50, 50, 300)};
  Scenario unread{"unread_page_50", plan(FloodKind::UnreadPage, hosts50, 50, 300)};
  Scenario silent{"silent_50", plan(FloodKind::Silent, hosts50, 50, 300)};
  Scenario drip{"silent_drip_4", plan(FloodKind::Silent, 0x7f000002u, 4, 300)};
  Scenario many{"wrong_keys_30000", plan(FloodKind::WrongKey, hosts30k, 30000, 830, 1)};
  many.page = false;
  many.seconds = 40;  // 830 a second: every one of the 30,000 addresses comes
  Scenario nat{"silent_16_same_address", plan(FloodKind::Silent, kPhone, 1, 100)};
  Scenario late{"head_after_1100_ms", std::nullopt, false, FloodMs(1100)};
  // A phone on bad Wi-Fi (its head in pieces over 4 s) beside floods of
  // part heads that keep each of their own younger than it.
  const auto slow_phone = [&](const char* name, FloodPlan p, std::uint32_t phone) {
    Scenario out{name, p, false};
    out.slow = FloodMs(4000);
    out.phone = phone;
    return out;
  };
  const Scenario slow32 = slow_phone("slow_head_partial_300_from_32", plan(FloodKind::Partial, hosts50, 32, 300, 4096), kPhone);
  const Scenario slow64 = slow_phone("slow_head_partial_600_from_64", plan(FloodKind::Partial, hosts50, 64, 600, 4096), kPhone);
  const Scenario slow512 =
      slow_phone("slow_head_partial_600_from_512", plan(FloodKind::Partial, hosts30k, 512, 600, 4096), kPhone);
  const Scenario slow_nat = slow_phone("slow_head_partial_20_same_address", plan(FloodKind::Partial, kPhone, 1, 20, 4096), kPhone);
  const Scenario scenarios[] = {wrong, partial, unread, silent, drip, many, nat, late, slow32, slow64, slow512, slow_nat};

  bool all_met = true;
  for (const Scenario& s : scenarios) {
    if (!only.empty() && only != s.name) continue;
    auto server = remote::RemoteServer::start(kPort, kKey, {});
    if (!server) {
      std::fprintf(stderr, "no server: %s\n", server.error().text().c_str());
      return 1;
    }
    remote::test::ServerWatch watch;
    const Clock::time_point t0 = Clock::now();
    std::optional<Flood> flood;
    if (s.plan) {
      flood.emplace(kPort, *s.plan);
      std::this_thread::sleep_for(std::chrono::seconds(2));  // the server full
    }
    int pages = 0;
    int views = 0;
    const auto spacing = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(std::max(0.3, (s.seconds - 2) / tries)));
    const Clock::time_point first_try = Clock::now();
    for (int i = 0; i < tries; ++i) {
      std::this_thread::sleep_until(first_try + i * spacing);
      if (s.page) pages += remote::test::phone_page(kPort, s.phone);
      if (s.slow) {
        views += remote::test::phone_slow_view(kPort, kKey, s.phone, *s.slow);
      } else if (s.late) {
        views += remote::test::phone_late_view(kPort, kKey, s.phone, *s.late);
      } else {
        views += remote::test::phone_view(kPort, kKey, s.phone);
      }
    }
    if (s.plan) std::this_thread::sleep_until(t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s.seconds)));
    const int opened = flood ? flood->opened() : 0;
    flood.reset();
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    const double cpu = watch.accept_cpu_seconds();
    const int need = (tries * 9 + 9) / 10;
    std::printf("%s: %d connections in %.1f s; accept thread CPU %.2f s; peak %d viewer threads, RSS %ld -> %ld KiB\n",
                s.name, opened, seconds, cpu, watch.peak_threads(), watch.start_rss_kib(), watch.peak_rss_kib());
    if (s.page) {
      std::printf("target %s_page: %d/%d served (>= %d) %s\n", s.name, pages, tries, need, bench::verdict(pages >= need));
      all_met = all_met && pages >= need;
    }
    std::printf("target %s_viewer: %d/%d served (>= %d) %s\n", s.name, views, tries, need, bench::verdict(views >= need));
    std::printf("target %s_threads: %d (<= 140) %s\n", s.name, watch.peak_threads(),
                bench::verdict(watch.peak_threads() <= 140));
    all_met = all_met && views >= need;
    std::fflush(stdout);
  }
  return all_met ? 0 : 2;
}
