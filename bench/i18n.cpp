// Speed of the translations:
//   build/bench/i18n [rounds]
// - English tr over every key of en.json, against hashing the same keys
//   alone in the same run (a look-up should cost little more than its hash);
// - tr_fmt of a map status line;
// - one performance-log row over 4,096 frame samples (sorted for the p99).
// Each figure is the median of several runs of `rounds` passes, in this
// thread's processor time. The exit status is 0 when every target is met.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/spdlog.h>

#include "bench_util.hpp"
#include "i18n/i18n.hpp"
#include "i18n/tables.hpp"
#include "perf/perf_log.hpp"

namespace tarnis::bench {

namespace {

constexpr int kRuns = 15;


// This thread's processor time in nanoseconds: a busy machine (parallel
// builds) preempts the benchmark, which wall time would count.
double thread_ns() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// Nanoseconds per item of `body`, which handles `items` items per call.
template <typename Body>
double ns_per_item(long rounds, std::size_t items, Body&& body) {
  const double start = thread_ns();
  for (long r = 0; r < rounds; ++r) body();
  return (thread_ns() - start) / (static_cast<double>(rounds) * static_cast<double>(items));
}

bool report(const char* name, double figure, const char* unit, const char* limit, bool met) {
  std::printf("target %s: %.2f %s (%s) %s\n", name, figure, unit, limit, met ? "met" : "missed");
  return met;
}

// The look-up against the hash alone. Short runs of each alternate, and the
// figure is the median of the ratios of neighbouring runs, so that a change
// in the machine's load falls on both.
bool english_lookups(long rounds) {
  i18n::set_language("en");
  std::vector<std::string> keys;
  const auto tables = i18n::load_tables();
  for (const auto& [key, translation] : tables[1]) keys.push_back(key);
  std::size_t sink = 0;
  std::vector<double> hash_ns;
  std::vector<double> tr_ns;
  std::vector<double> ratios;
  const long short_run = rounds / 20 + 1;
  for (int run = 0; run < 20 * kRuns; ++run) {
    hash_ns.push_back(ns_per_item(short_run, keys.size(), [&] {
      for (const std::string& key : keys) sink += std::hash<std::string_view>{}(key);
    }));
    tr_ns.push_back(ns_per_item(short_run, keys.size(), [&] {
      for (const std::string& key : keys) sink += i18n::tr(key).size();
    }));
    ratios.push_back(tr_ns.back() / hash_ns.back());
  }
  std::printf("English tr over %zu keys: %.1f ns per key; hashing the keys alone %.1f ns (%zu)\n", keys.size(),
              median(tr_ns), median(hash_ns), sink & 1);
  const double ratio = median(ratios);
  return report("tr_english_vs_hash", ratio, "times hashing", "at most 2", ratio <= 2.0);
}

bool map_status_line(long rounds) {
  i18n::set_language("en");
  constexpr std::string_view tpl = "Map: {name} · {}×{} · {} vùng màn";
  const std::string message = i18n::format(tpl, i18n::arg("name", "stage.pdf"), 1920, 1080, 3);
  std::size_t sink = 0;
  std::vector<double> ns;
  for (int run = 0; run < kRuns; ++run) {
    ns.push_back(ns_per_item(rounds / 10 + 1, 1, [&] { sink += i18n::tr_fmt(tpl, message).size(); }));
  }
  std::printf("tr_fmt \"%s\" -> \"%s\" (%zu)\n", message.c_str(), i18n::tr_fmt(tpl, message).c_str(), sink & 1);
  const double figure = median(ns);
  return report("tr_fmt_map", figure, "ns", "under 1000 ns", figure < 1000.0);
}

// A row of a full sample list, written to /dev/null: the sort of the p99 and
// the formatting; the log line goes to the info logger, silenced here.
bool perf_row(long rounds) {
  spdlog::set_level(spdlog::level::warn);
  const auto t0 = std::chrono::steady_clock::now();
  perf::PerfLog log = perf::PerfLog::new_("/dev/null", 1.0f, t0);
  std::vector<double> ns;
  std::uint32_t seed = 12345;
  const perf::PerfRow row{.status = "NDI: HOST (Arena) 1920x1080 \"main\"", .frames_shown = 1000, .res_scale = 0.9f};
  for (int run = 0; run < kRuns; ++run) {
    double total = 0.0;
    const long rows = rounds / 1000 + 1;
    for (long r = 0; r < rows; ++r) {
      for (int i = 0; i < 4096; ++i) {
        seed = seed * 1664525u + 1013904223u;
        log.record_frame(10.0f + static_cast<float>(seed >> 24) * 0.1f, t0 + std::chrono::seconds(5));
      }
      const double start = thread_ns();
      log.write_row(row, t0 + std::chrono::seconds(6));
      total += thread_ns() - start;
    }
    ns.push_back(total / static_cast<double>(rows));
  }
  spdlog::set_level(spdlog::level::info);
  const double ms = median(ns) / 1e6;
  return report("perf_write_row_4096", ms, "ms", "under 0.2 ms", ms < 0.2);
}

}  // namespace

}  // namespace tarnis::bench

int main(int argc, char** argv) {
  using namespace tarnis::bench;
  const long rounds = argc > 1 ? std::atol(argv[1]) : 100000;
  bool all_met = true;
  all_met &= english_lookups(rounds);
  all_met &= map_status_line(rounds);
  all_met &= perf_row(rounds);
  return all_met ? 0 : 1;
}
